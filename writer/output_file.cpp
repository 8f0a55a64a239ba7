/*
 * Checks the output path, clears the way for a new file and tidies up after a failed conversion.
 * checkoutput() has to come before prepareoutput(), which may unlink what is at the path and would
 * otherwise delete an input of the same name. guard.mayremove carries to finishoutput() whether a
 * file left at the path may be deleted.
 */
#include "output_file.h"

#include <unistd.h>

#include <cerrno>

#include "input_reader.h"
#include "output_sink.h"

namespace {

bool sameinode(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

}  // namespace

bool checkoutput(PdfWriterState& s, const std::string& outputfile, const struct stat& input) {
  struct stat output {};
  if (s.sink.tostdout || stat(outputfile.c_str(), &output) != 0) return true;
  std::string problem;
  if (S_ISDIR(output.st_mode)) {
    problem = "'" + outputfile + "' is a folder.";
  } else if (sameinode(input, output)) {
    problem = "Input and output are the same file: '" + outputfile + "'.";
  } else if ((output.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) {
    problem = "'" + outputfile + "' is read-only.";
  }
  if (problem.empty()) return true;
  fail(s, problem);
  return false;
}

bool prepareoutput(PdfWriterState& s, OutputGuard& guard) {
  if (s.sink.tostdout) {
    s.sink.outfd = STDOUT_FILENO;
    s.sink.ownsoutfd = false;
    return true;
  }
  const std::string& outputfile = s.sink.outfile;
  struct stat link {};
  if (lstat(outputfile.c_str(), &link) != 0) {
    guard.mayremove = errno == ENOENT;
    return true;
  }
  // An empty regular file has no content to lose, so it may be removed after a failure.
  if (S_ISREG(link.st_mode) && link.st_size == 0) guard.mayremove = true;
  if (FileExists(outputfile)) {
    if (unlink(outputfile.c_str()) != 0) {
      fail(s, "Cannot replace '" + outputfile + "': " + systemreason(errno));
      return false;
    }
    guard.mayremove = true;
  }
  return true;
}

void finishoutput(PdfWriterState& s, const OutputGuard& guard) {
  struct stat written {};
  // Taken before closesink(), which resets the descriptor; the inode read here is later compared
  // with the one at the path, so a file that another program put there meanwhile stays.
  const bool wrote = s.sink.ownsoutfd && s.sink.outfd >= 0 && fstat(s.sink.outfd, &written) == 0;
  closesink(s);
  if (s.sink.tostdout) s.sink.outfd = -1;
  if (!s.failed || !guard.mayremove || !wrote) return;
  // Only the file this conversion wrote, still at the path, is removed.
  struct stat now {};
  if (lstat(s.sink.outfile.c_str(), &now) == 0 && S_ISREG(now.st_mode) && sameinode(now, written)) {
    unlink(s.sink.outfile.c_str());
  }
}
