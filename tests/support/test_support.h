// Shared pieces of the writer and command-line tests.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include "conversion_settings.h"
#include "convert_to_pdf.h"
#include "core/pdf_writer_state.h"
#include "reporter.h"

// A fresh folder under the system's temporary folder, removed with all it
// holds when the object goes.
struct TempDir {
  std::string path;
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  std::string file(const std::string& name) const { return path + "/" + name; }
};

struct RecordingReporter : Reporter {
  std::vector<std::string> failures;
  std::vector<std::string> warnings;
  void failure(const std::string& message) override { failures.push_back(message); }
  void warning(const std::string& message) override { warnings.push_back(message); }
};

// What a conversion with the window's defaults gave.
struct Converted {
  bool completed = false;
  std::vector<std::string> failures;
  std::vector<std::string> warnings;
  std::string pdf;  // the output file's bytes ("" when there is none)
};

Converted convertfile(const std::string& input, const std::string& output,
                      const ConversionSettings& settings = {});

// Writes `text` to a file in `dir` and converts it with `settings`.
Converted converttext(const TempDir& dir, const std::string& text,
                      const ConversionSettings& settings = {});

// The small metrics the flow's own examples use, and the bytes per read.
struct FlowLimits {
  int64_t maxchars = 10;
  int64_t maxlines = 3;
  size_t blocksize = size_t{1} << 16;
};

// The code points of UTF-8 text; an invalid sequence is U+FFFD.
std::u32string codepoints(const std::string& text);

// Converts `text` (written to dir/in.txt) into dir/out.pdf on `s`, as
// ConvertToPDF does, with `metrics` instead of those of `settings` when
// given. The document's fonts stay open for the caller to look at, and to
// close.
bool convertkeeping(const TempDir& dir, const std::string& text, PdfWriterState& s,
                    const ConversionSettings& settings = {}, Reporter* reporter = nullptr,
                    const PageMetrics* metrics = nullptr);

// A request to convert `input` into `output`.
ConversionRequest requestfor(const std::string& input, const std::string& output,
                             const ConversionSettings& settings = {}, Reporter* reporter = nullptr);

// Lays `text` out on a letter page in Times-Roman at 10 points, with the
// characters per line and lines per page of `limits`.
Converted layouttext(const TempDir& dir, const std::string& text, const FlowLimits& limits);

// Makes `s` ready for a conversion with `settings`, as ConvertToPDF does
// after its checks.
void initstate(PdfWriterState& s, const ConversionSettings& settings);

bool pathexists(const std::string& path);

// Whether this build runs under AddressSanitizer, whose run time needs more
// address space and descriptors than some of the limits the tests set.
constexpr bool kAddressSanitizer =
#if defined(__SANITIZE_ADDRESS__)
    true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    true;
#else
    false;
#endif
#else
    false;
#endif

// The names in a folder, sorted, without "." and "..".
std::vector<std::string> folderentries(const std::string& folder);

// What is at a path, without following a link: its kind and permissions,
// and a regular file's bytes or a link's target.
struct FileState {
  bool exists = false;
  mode_t mode = 0;
  std::string bytes;
  bool operator==(const FileState&) const = default;
};
FileState snapshot(const std::string& path);

// Runs a command through the shell; returns its exit status and what it
// printed on standard output and standard error.
struct RunResult {
  int status = -1;
  std::string out;
  std::string err;
};
RunResult runcommand(const std::string& command);
// Runs the built tavlo-pdf with these (shell-quoted) arguments and no
// display, so no window can open.
RunResult runtavlo(const std::string& arguments);
// The built program's path.
std::string tavlobinary();
std::string shellquote(const std::string& text);
// `utf8` in the encoding `name`, by the system's iconv; a text the encoding
// cannot hold, or a name iconv does not know, stops the test program with
// the reason.
std::string encode(const std::string& utf8, const char* name);
