// A library someone put where the program must never load code from: its
// constructor creates the file named by TAVLO_PLANTED_MARKER, so a test sees
// whether it was ever loaded. It has none of the font module's entries.
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>

namespace {

__attribute__((constructor)) void markloaded() {
  const char* marker = std::getenv("TAVLO_PLANTED_MARKER");
  if (marker == nullptr) return;
  const int fd = open(marker, O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  if (fd >= 0) close(fd);
}

}  // namespace
