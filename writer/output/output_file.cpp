#include "output/output_file.h"

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>

#include "output/output_sink.h"
#include "output/temporary_files.h"

namespace {

bool sameinode(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// A path that names an open descriptor of this process.
bool descriptorname(const std::string& path) {
  const auto startswith = [&](const char* prefix) { return path.rfind(prefix, 0) == 0; };
  if (startswith("/dev/fd/") || startswith("/proc/self/fd/") ||
      startswith("/proc/thread-self/fd/")) {
    return true;
  }
  if (!startswith("/proc/")) return false;
  size_t at = 6;
  while (at < path.size() && path[at] >= '0' && path[at] <= '9') ++at;
  return at > 6 && path.compare(at, 4, "/fd/") == 0;
}

// Whether `path`, or a link on the way from it, names an open descriptor
// (/dev/stdout leads to /proc/self/fd/1).
bool namesdescriptor(std::string path) {
  for (int hop = 0; hop < 40; ++hop) {
    if (descriptorname(path)) return true;
    struct stat info {};
    if (lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return false;
    std::string target(4096, '\0');
    const ssize_t length = readlink(path.c_str(), target.data(), target.size());
    if (length <= 0) return false;
    target.resize(static_cast<size_t>(length));
    if (target[0] != '/') {
      // A relative target is read from the link's own folder.
      const size_t slash = path.rfind('/');
      path.erase(slash == std::string::npos ? 0 : slash + 1);
      path += target;
    } else {
      path = target;
    }
  }
  return false;
}

// Whether the output is written in place as a stream: standard output, a
// path that names a descriptor, or one that leads to a device, FIFO or socket.
bool isstream(const std::string& outputfile) {
  struct stat info {};
  if (namesdescriptor(outputfile)) return true;
  return stat(outputfile.c_str(), &info) == 0 && (S_ISCHR(info.st_mode) || S_ISBLK(info.st_mode) ||
                                                  S_ISFIFO(info.st_mode) || S_ISSOCK(info.st_mode));
}

// The folder part of a path and the name after its last slash.
std::string folderof(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string nameof(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Creates a new file in `folder` that no other program has: exclusively,
// never through a link, with the mode a new file gets. Its name is short
// and of one length whatever the output's (".tavlo-XXXXXXXX.part"), so that
// every name the file system takes for the output can be written, and it
// is made relative to the folder, so that a path near the system's limit
// can be too. Returns its descriptor, or -1 with errno set.
int createtemporary(int folder, std::string& created) {
  auto seed = static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
              (static_cast<uint64_t>(getpid()) << 32);
  for (int attempt = 0; attempt < 100; ++attempt) {
    seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
    static const char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    created = ".tavlo-";
    for (int i = 0; i < 8; ++i) created += kLetters[(seed >> (8 + 5 * i)) % 36];
    created += ".part";
    const int fd = openat(folder, created.c_str(),
                          O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0666);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

// SIGINT, SIGTERM and SIGHUP held back in this thread while it lives, when
// the conversion looks at a signal flag at all.
class HeldSignals {
 public:
  explicit HeldSignals(const PdfWriterState& s) : held_(s.interrupted != nullptr) {
    if (!held_) return;
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &signals, &before_);
  }
  ~HeldSignals() { release(); }
  HeldSignals(const HeldSignals&) = delete;
  HeldSignals& operator=(const HeldSignals&) = delete;

  // Lets a signal that came meanwhile through: its handler runs now.
  void release() {
    if (held_) pthread_sigmask(SIG_SETMASK, &before_, nullptr);
    held_ = false;
  }

 private:
  bool held_;
  sigset_t before_{};
};

// Flushes a file to disk. Some file systems and devices cannot: that is no
// failure.
bool flushed(int fd) { return fsync(fd) == 0 || errno == EINVAL || errno == EROFS; }

void writefailed(PdfWriterState& s, int errnum) {
  fail(s, "Cannot write '" + s.sink.outfile + "': " + systemreason(errnum));
}

}  // namespace

bool checkoutput(PdfWriterState& s, const std::string& outputfile, const struct stat& input) {
  struct stat output {};
  std::string problem;
  if (s.sink.tostdout) {
    // As cat does: a regular file that is the input cannot also take the output.
    if (fstat(STDOUT_FILENO, &output) == 0 && S_ISREG(output.st_mode) && sameinode(input, output)) {
      problem = "Input and output are the same file: '" + outputfile + "'.";
    }
  } else if (stat(outputfile.c_str(), &output) == 0) {
    if (S_ISDIR(output.st_mode)) {
      problem = "'" + outputfile + "' is a folder.";
    } else if (sameinode(input, output)) {
      problem = "Input and output are the same file: '" + outputfile + "'.";
    } else if (S_ISREG(output.st_mode) && !namesdescriptor(outputfile) &&
               ((output.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0 ||
                faccessat(AT_FDCWD, outputfile.c_str(), W_OK, AT_EACCESS) != 0)) {
      // Read-only for everyone, or for this user.
      problem = "'" + outputfile + "' is read-only.";
    }
  }
  if (problem.empty()) return true;
  fail(s, problem);
  return false;
}

bool prepareoutput(PdfWriterState& s, OutputGuard& guard) {
  if (s.sink.tostdout) {
    guard.way = OutputGuard::Way::stream;
    s.sink.outfd = STDOUT_FILENO;
    s.sink.ownsoutfd = false;
    return true;
  }
  const std::string& outputfile = s.sink.outfile;
  if (isstream(outputfile)) {
    // Opened with the first block, as it is, never created.
    guard.way = OutputGuard::Way::stream;
    s.sink.openflags = O_WRONLY | O_APPEND;
    return true;
  }
  // The temporary file and the rename work in the folder as it was opened
  // here, by names in it.
  const int folder = open(folderof(outputfile).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (folder < 0) {
    writefailed(s, errno);
    return false;
  }
  const int fd = createtemporary(folder, guard.temporary);
  if (fd >= 0) {
    guard.way = OutputGuard::Way::temporary;
    guard.folder = folder;
    guard.name = nameof(outputfile);
    guard.entry = registertemporary(folder, guard.temporary.c_str());
    s.sink.outfd = fd;
    s.sink.ownsoutfd = true;
    return true;
  }
  const int reason = errno;
  close(folder);
  struct stat old {};
  if ((reason == EACCES || reason == EPERM || reason == EROFS) &&
      stat(outputfile.c_str(), &old) == 0 && S_ISREG(old.st_mode) &&
      faccessat(AT_FDCWD, outputfile.c_str(), W_OK, AT_EACCESS) == 0) {
    // The folder takes no new file, but the old one may be written: it is
    // emptied and written with the first block.
    guard.way = OutputGuard::Way::inplace;
    s.sink.openflags = O_WRONLY | O_TRUNC;
    return true;
  }
  writefailed(s, reason);
  return false;
}

void finishoutput(PdfWriterState& s, OutputGuard& guard) {
  if (!s.failed && s.sink.ownsoutfd && s.sink.outfd >= 0 && guard.way != OutputGuard::Way::stream &&
      !flushed(s.sink.outfd)) {
    writefailed(s, errno);
  }
  closesink(s);
  if (s.sink.tostdout) s.sink.outfd = -1;
  if (guard.way != OutputGuard::Way::temporary) {
    if (!s.failed && interrupted(s)) fail(s, "Interrupted.");
    return;
  }
  HeldSignals held(s);
  if (!s.failed && interrupted(s)) fail(s, "Interrupted.");
  if (!s.failed &&
      renameat(guard.folder, guard.temporary.c_str(), guard.folder, guard.name.c_str()) != 0) {
    fail(s, "Cannot replace '" + s.sink.outfile + "': " + systemreason(errno));
  }
  held.release();
  if (s.failed) unlinkat(guard.folder, guard.temporary.c_str(), 0);
  unregistertemporary(guard.entry);
  guard.entry = -1;
  if (!s.failed) {
    // The rename itself reaches the disk with the folder.
    const int folder = openat(guard.folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
      fsync(folder);
      close(folder);
    }
  }
  close(guard.folder);
  guard.folder = -1;
}
