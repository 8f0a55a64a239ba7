/*
 * Helpers that turn a test's text into a PDF inside a throwaway folder and hand back the outcome,
 * messages and bytes, along with helpers for looking at paths, running commands and encoding text.
 * A conversion goes one of two ways: convertfile calls ConvertToPDF as a whole, while
 * convertkeeping runs convertonstate on a state the caller owns and can inspect afterwards. Both
 * build their request with requestfor. The text helpers use the fixed names in.txt and out.pdf, so
 * conversions sharing a TempDir overwrite one another and must run in turn.
 */
#include "test_support.h"

#include <fcntl.h>
#include <iconv.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "conversion_state.h"
#include "core/character_sets.h"
#include "pdf_check.h"

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "tavlo-test-XXXXXX").string();
  // mkdtemp replaces the X's in place, so it needs the string's own writable buffer.
  char* made = mkdtemp(pattern.data());
  path = made != nullptr ? made : "";
}

TempDir::~TempDir() {
  std::error_code ignored;
  // A test may have taken away the folder's write permission, which would stop its entries from
  // being deleted. The error_code overloads keep the destructor from throwing.
  std::filesystem::permissions(path, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, ignored);
  std::filesystem::remove_all(path, ignored);
}

std::vector<std::string> folderentries(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  // Directory iteration has no defined order; sorting lets tests compare against a fixed list.
  std::sort(names.begin(), names.end());
  return names;
}

bool pathexists(const std::string& path) {
  struct stat info {};
  // lstat looks at the link itself, so a dangling link counts as existing.
  return lstat(path.c_str(), &info) == 0;
}

FileState snapshot(const std::string& path) {
  FileState state;
  struct stat info {};
  if (lstat(path.c_str(), &info) != 0) return state;
  state.exists = true;
  state.mode = info.st_mode;
  // Other kinds, such as folders, leave bytes empty and compare by mode alone.
  if (S_ISREG(info.st_mode)) state.bytes = readfile(path);
  if (S_ISLNK(info.st_mode)) {
    char target[4096];
    const ssize_t n = readlink(path.c_str(), target, sizeof target);
    // readlink adds no terminating null, so the length comes from its result; a failure gives an
    // empty target.
    state.bytes.assign(target, n > 0 ? static_cast<size_t>(n) : 0);
  }
  return state;
}

ConversionRequest requestfor(const std::string& input, const std::string& output,
                             const ConversionSettings& settings, Reporter* reporter) {
  ConversionRequest request;
  request.input = input;
  request.output = output;
  request.settings = settings;
  request.reporter = reporter;
  return request;
}

Converted convertfile(const std::string& input, const std::string& output,
                      const ConversionSettings& settings) {
  RecordingReporter reporter;
  Converted result;
  result.completed = ConvertToPDF(requestfor(input, output, settings, &reporter));
  result.failures = reporter.failures;
  result.warnings = reporter.warnings;
  if (pathexists(output)) result.pdf = readfile(output);
  return result;
}

Converted converttext(const TempDir& dir, const std::string& text,
                      const ConversionSettings& settings) {
  writefile(dir.file("in.txt"), text);
  // Without this, a conversion that writes nothing would appear to return the PDF of the previous
  // one.
  std::remove(dir.file("out.pdf").c_str());
  return convertfile(dir.file("in.txt"), dir.file("out.pdf"), settings);
}

void initstate(PdfWriterState& s, const ConversionSettings& settings) {
  PageMetrics metrics;
  pagemetrics(settings, metrics);
  initpdf(s, settings, metrics);
}

std::u32string codepoints(const std::string& text) {
  std::u32string out;
  for (size_t at = 0; at < text.size();) {
    // decodeutf8 moves `at` forward itself, which is why the loop has no step of its own.
    const int32_t cp = decodeutf8(text, at);
    out += static_cast<char32_t>(cp < 0 ? 0xFFFD : cp);
  }
  return out;
}

bool convertkeeping(const TempDir& dir, const std::string& text, PdfWriterState& s,
                    const ConversionSettings& settings, Reporter* reporter,
                    const PageMetrics* metrics) {
  writefile(dir.file("in.txt"), text);
  const std::string output = dir.file("out.pdf");
  std::remove(output.c_str());
  return convertonstate(s, requestfor(dir.file("in.txt"), output, settings, reporter), metrics);
}

Converted layouttext(const TempDir& dir, const std::string& text, const FlowLimits& limits) {
  PdfWriterState state;
  RecordingReporter reporter;
  PageMetrics metrics;
  // The default settings supply the rest of the metrics; just the two limits are then replaced.
  pagemetrics(ConversionSettings{}, metrics);
  metrics.maxchars = limits.maxchars;
  metrics.maxlines = limits.maxlines;
  state.input.blocksize = limits.blocksize;
  Converted result;
  result.completed = convertkeeping(dir, text, state, ConversionSettings{}, &reporter, &metrics);
  // As ConvertToPDF does: the fonts are let go of with the document.
  closeembeddedfonts(state.fonts);
  result.failures = reporter.failures;
  result.warnings = reporter.warnings;
  result.pdf = readfile(dir.file("out.pdf"));
  return result;
}

std::string shellquote(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) {
    if (c == '\'') {
      // A single quote cannot stand inside single quotes, so the string is closed, an escaped
      // quote added and the string reopened: it's becomes 'it'\''s'.
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  return quoted + "'";
}

RunResult runcommand(const std::string& command) {
  TempDir dir;
  const std::string full = command + " >" + dir.file("out") + " 2>" + dir.file("err");
  RunResult result;
  const int status = std::system(full.c_str());
  // A shell ended by a signal has no exit code and is reported as -1.
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  // Both files must be read before `dir` goes out of scope and deletes them.
  result.out = readfile(dir.file("out"));
  result.err = readfile(dir.file("err"));
  return result;
}

std::string tavlobinary() { return TAVLO_PDF_BINARY; }

RunResult runtavlo(const std::string& arguments) {
  return runcommand("env -u DISPLAY -u WAYLAND_DISPLAY " + shellquote(tavlobinary()) + " " +
                    arguments);
}

std::string encode(const std::string& utf8, const char* name) {
  iconv_t cd = iconv_open(name, "UTF-8");
  if (cd == reinterpret_cast<iconv_t>(-1)) {  // NOLINT(performance-no-int-to-ptr)
    std::fprintf(stderr, "iconv does not know the encoding %s\n", name);
    std::abort();
  }
  // Room for four bytes per input byte, plus 16 for a byte-order mark or shift sequences.
  std::string out(utf8.size() * 4 + 16, '\0');
  char* inp = const_cast<char*>(utf8.data());  // NOLINT(cppcoreguidelines-pro-type-const-cast)
  size_t inleft = utf8.size();
  char* outp = out.data();
  size_t outleft = out.size();
  const size_t converted = iconv(cd, &inp, &inleft, &outp, &outleft);
  // The closing sequence of an encoding with shift states.
  iconv(cd, nullptr, nullptr, &outp, &outleft);
  iconv_close(cd);
  if (converted == static_cast<size_t>(-1)) {
    std::fprintf(stderr, "%s cannot hold the text\n", name);
    std::abort();
  }
  // iconv lowers outleft as it writes. A two-byte é going to ISO-8859-1 starts with 24 bytes,
  // leaves 23 and so keeps 1.
  out.resize(out.size() - outleft);
  return out;
}
