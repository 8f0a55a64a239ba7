#include "installed_files.h"

#include <sys/auxv.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <filesystem>

namespace {

std::string folderof(const std::string& path) { return path.substr(0, path.rfind('/') + 1); }

std::string findexecutablefolder() {
  char self[PATH_MAX];
  const ssize_t length = readlink("/proc/self/exe", self, sizeof self);
  if (length > 0 && static_cast<size_t>(length) < sizeof self && self[0] == '/') {
    return folderof(std::string(self, static_cast<size_t>(length)));
  }
  // Without /proc: the path the kernel started this executable by. A
  // relative one is relative to the current folder the program started in,
  // so it names this executable as long as nothing has changed that folder.
  // NOLINTNEXTLINE(performance-no-int-to-ptr): the kernel hands over an address
  const auto* const started = reinterpret_cast<const char*>(getauxval(AT_EXECFN));
  if (started == nullptr) return "";
  char* real = realpath(started, nullptr);
  if (real == nullptr) return "";
  const std::string path = real;
  std::free(real);
  return folderof(path);
}

// Set once by the executable's main, before any thread starts.
ExecutablePlace executableplace = ExecutablePlace::bin;

}  // namespace

const std::string& executablefolder() {
  static const std::string folder = findexecutablefolder();
  return folder;
}

namespace {

// Resolved as the program starts, before main runs.
[[maybe_unused]] const std::string& startfolder = executablefolder();

}  // namespace

void setexecutableplace(ExecutablePlace place) { executableplace = place; }

std::string installedfile(const std::string& name) {
  const std::string& folder = executablefolder();
  if (folder.empty()) return TAVLO_INSTALLED_PRIVATE_FOLDER "/" + name;
  if (executableplace == ExecutablePlace::privatefolder) return folder + name;
  // The folder is real, with no link in it, so "bin/.." is bin's parent.
  return std::filesystem::path(folder + TAVLO_PRIVATE_FOLDER "/" + name).lexically_normal();
}
