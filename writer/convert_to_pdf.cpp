#include "convert_to_pdf.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

#include "pdf_objects.h"
#include "text_encoding.h"

bool FileExists(const std::string& filename) {
  struct stat info {};
  return stat(filename.c_str(), &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0;
}

bool FolderExists(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

std::string ReplaceText(std::string Text, std::string_view TextToReplace,
                        std::string_view NewText) {
  if (TextToReplace.empty()) return Text;
  size_t found = Text.find(TextToReplace);
  if (found == std::string::npos) return Text;
  // Build the result in one pass; the inserted text is never searched again.
  std::string result;
  result.reserve(Text.size() + Text.size() / 8 + NewText.size());
  size_t from = 0;
  while (found != std::string::npos) {
    result.append(Text, from, found - from);
    result.append(NewText);
    from = found + TextToReplace.size();
    found = Text.find(TextToReplace, from);
  }
  result.append(Text, from, std::string::npos);
  return result;
}

namespace {

// The characters after which a long line may be broken.
constexpr std::array<bool, 256> kBreakCharacters = [] {
  std::array<bool, 256> table{};
  for (const char* c = "*&^%$#,. ;<=>[])}!\""; *c != '\0'; ++c) {
    table[static_cast<unsigned char>(*c)] = true;
  }
  return table;
}();

// The characters a PDF string needs a backslash before.
constexpr std::array<bool, 256> kEscapedCharacters = [] {
  std::array<bool, 256> table{};
  table['\\'] = table['('] = table[')'] = true;
  return table;
}();

bool isbreakcharacter(char c) { return kBreakCharacters[static_cast<unsigned char>(c)]; }

// What puttext carries from line to line.
struct TextFlow {
  PdfWriterState& s;
  int64_t streamstart = 0;  // where the open page's stream data began
  Windows1252Converter converter;
  int64_t replaced = 0;  // characters that became "?"
  std::string line;      // the line being laid out
};

void puttextline(PdfWriterState& s, std::string_view piece) {
  putparts(s, {"T* (", piece, "\r\n) Tj"});
}

// Closes the open page with its page number and begins the next one.
void pagebreak(TextFlow& flow) {
  putpagefooter(flow.s);
  endpage(flow.s, flow.streamstart);
  if (flow.s.failed) return;
  flow.streamstart = startpage(flow.s);
}

// Replaces each tab by spaces up to the next multiple of 8 columns.
void expandtabs(std::string& line, std::string& scratch) {
  if (line.find('\t') == std::string::npos) return;
  scratch.clear();
  for (char c : line) {
    if (c == '\t') {
      scratch.append(8 - scratch.size() % 8, ' ');
    } else {
      scratch += c;
    }
  }
  line.swap(scratch);
}

// Puts a backslash before every backslash, "(" and ")", in one pass: the
// same as replacing "\\" by "\\\\", then "(" by "\\(", then ")" by "\\)" with
// ReplaceText, without a new string for each.
void escapestring(std::string& line, std::string& scratch) {
  const auto next = [&](size_t from) {
    while (from < line.size() && !kEscapedCharacters[static_cast<unsigned char>(line[from])]) {
      ++from;
    }
    return from;
  };
  size_t special = next(0);
  if (special == line.size()) return;
  scratch.clear();
  scratch.reserve(line.size() + line.size() / 8 + 16);
  size_t from = 0;
  while (special < line.size()) {
    scratch.append(line, from, special - from);
    scratch += '\\';
    scratch += line[special];
    from = special + 1;
    special = next(from);
  }
  scratch.append(line, from, std::string::npos);
  line.swap(scratch);
}

// Lays one input line (without its end mark) out into the open page.
void putinputline(TextFlow& flow, std::string_view raw) {
  PdfWriterState& s = flow.s;
  s.linecount += 1;
  if (s.linecount >= s.maxlines || raw.find('\f') != std::string_view::npos) {
    pagebreak(flow);
    if (s.failed) return;
  }
  std::string& line = flow.line;
  if (raw.data() != line.data()) line.assign(raw);
  flow.replaced += towindows1252(flow.converter, line);
  expandtabs(line, flow.converter.scratch);
  escapestring(line, flow.converter.scratch);

  std::string_view text = line;
  const size_t first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) {
    text = {};
  } else {
    text = text.substr(first, text.find_last_not_of(' ') - first + 1);
  }

  const auto maxchars = static_cast<size_t>(s.maxchars);
  if (text.size() <= maxchars) {
    puttextline(s, text);
    return;
  }
  // The rest of the line holds a form feed while it reaches past lastff.
  const size_t lastff = text.rfind('\f');
  size_t offset = 0;
  while (text.size() - offset > maxchars) {
    size_t cut = 0;
    for (size_t p = maxchars; p >= maxchars / 2; --p) {
      if (isbreakcharacter(text[offset + p - 1])) {
        cut = p;
        break;
      }
    }
    if (cut == 0) {
      cut = maxchars;
      // Never end a piece between a backslash and the character it escapes.
      // Pieces begin on a whole escape pair, so in a run of backslashes the
      // odd-numbered ones open pairs.
      size_t run = 0;
      while (run < cut && text[offset + cut - 1 - run] == '\\') ++run;
      if (run % 2 == 1) cut -= 1;
    }
    puttextline(s, text.substr(offset, cut));
    offset += cut;
    s.linecount += 1;
    if (s.linecount >= s.maxlines || (lastff != std::string_view::npos && lastff >= offset)) {
      pagebreak(flow);
      if (s.failed) return;
    }
  }
  s.linecount += 1;
  puttextline(s, text.substr(offset));
}

}  // namespace

namespace {

// Cuts a stream of text into lines at CR, LF and CR LF, also across blocks.
struct LineSplitter {
  std::string pending;   // a line that began in an earlier block
  bool aftercr = false;  // the last block ended with a CR
};

void splitlines(TextFlow& flow, LineSplitter& sp, std::string_view data) {
  PdfWriterState& s = flow.s;
  if (sp.aftercr && !data.empty() && data.front() == '\n') data.remove_prefix(1);
  sp.aftercr = false;
  size_t begin = 0;
  const char* const base = data.data();
  const char* const end = base + data.size();
  // The next CR and LF at or after `begin`; not found is `end`, so a search
  // never runs over the same bytes twice.
  const auto find = [&](char c) {
    const void* found = std::memchr(base + begin, c, data.size() - begin);
    return found != nullptr ? static_cast<const char*>(found) : end;
  };
  const char* nextcr = find('\r');
  const char* nextlf = find('\n');
  while ((nextcr != end || nextlf != end) && !s.failed) {
    const char* mark = std::min(nextcr, nextlf);
    const auto i = static_cast<size_t>(mark - base);
    if (sp.pending.empty()) {
      putinputline(flow, data.substr(begin, i - begin));
    } else {
      // The line's buffer becomes the flow's, so a long line is not copied.
      sp.pending.append(data, begin, i - begin);
      flow.line.swap(sp.pending);
      sp.pending.clear();
      putinputline(flow, flow.line);
    }
    begin = i + 1;
    if (*mark == '\r') {
      if (begin == data.size()) {
        sp.aftercr = true;
      } else if (base[begin] == '\n') {
        ++begin;  // CR LF is one line end
      }
    }
    if (nextcr < base + begin) nextcr = find('\r');
    if (nextlf < base + begin) nextlf = find('\n');
  }
  if (begin < data.size() && !s.failed) sp.pending.append(data, begin, std::string_view::npos);
}

enum class InputEncoding { unknown, bytes, utf16le, utf16be };

// Decides the encoding from the first bytes and drops the byte-order mark.
// Returns false while `start` could still be the beginning of a mark.
bool detectencoding(std::string& start, InputEncoding& encoding, bool atend) {
  const auto begins = [&](std::string_view mark) {
    return start.compare(0, mark.size(), mark) == 0;
  };
  const auto prefixof = [&](std::string_view mark) {
    return start.size() < mark.size() && mark.substr(0, start.size()) == start;
  };
  if (!atend && (prefixof("\xEF\xBB\xBF") || prefixof("\xFF\xFE") || prefixof("\xFE\xFF"))) {
    return false;
  }
  encoding = InputEncoding::bytes;
  if (begins("\xEF\xBB\xBF")) {
    start.erase(0, 3);
  } else if (begins("\xFF\xFE")) {
    encoding = InputEncoding::utf16le;
    start.erase(0, 2);
  } else if (begins("\xFE\xFF")) {
    encoding = InputEncoding::utf16be;
    start.erase(0, 2);
  }
  return true;
}

bool interrupted(const PdfWriterState& s) {
  return s.interrupted != nullptr && *s.interrupted != 0;
}

}  // namespace

void puttext(PdfWriterState& s, int infd) {
  TextFlow flow{s, 0, {}, 0, {}};
  if (!openconverter(flow.converter)) {
    fail(s, "Cannot convert text: this system has no Windows-1252 table.");
    return;
  }
  flow.streamstart = startpage(s);
  s.linecount = -1;

  LineSplitter splitter;
  InputEncoding encoding = InputEncoding::unknown;
  std::string start;  // the first bytes, until the encoding is known
  Utf16Decoder utf16;
  std::string decoded;
  int64_t total = 0;
  std::string block(1 << 16, '\0');
  while (!s.failed) {
    if (interrupted(s)) {
      fail(s, "Interrupted.");
      break;
    }
    const ssize_t got = read(infd, block.data(), block.size());
    if (got < 0) {
      if (errno == EINTR) continue;
      fail(s, "Cannot read '" + s.infile + "': " + systemreason(errno));
      break;
    }
    if (got == 0) break;
    total += got;
    std::string_view data(block.data(), static_cast<size_t>(got));
    if (encoding == InputEncoding::unknown) {
      start.append(data);
      if (!detectencoding(start, encoding, false)) continue;
      data = start;
    }
    if (encoding == InputEncoding::utf16le || encoding == InputEncoding::utf16be) {
      utf16.bigendian = encoding == InputEncoding::utf16be;
      decoded.clear();
      decodeutf16(utf16, data, decoded);
      data = decoded;
    }
    splitlines(flow, splitter, data);
    start.clear();
  }
  if (!s.failed && total == 0) {
    fail(s, s.fromstdin ? std::string("Standard input is empty.")
                        : "File '" + s.infile + "' does not exist.");
  }
  if (!s.failed && encoding == InputEncoding::unknown) {
    // Too short for a byte-order mark: the bytes are text.
    detectencoding(start, encoding, true);
    splitlines(flow, splitter, start);
  }
  if (!s.failed && (encoding == InputEncoding::utf16le || encoding == InputEncoding::utf16be)) {
    decoded.clear();
    finishutf16(utf16, decoded);
    splitlines(flow, splitter, decoded);
  }
  // The last line may lack an end mark.
  if (!s.failed && !splitter.pending.empty()) {
    flow.line.swap(splitter.pending);
    putinputline(flow, flow.line);
  }
  if (s.failed) return;
  putpagefooter(s);
  endpage(s, flow.streamstart);
  if (!s.failed && flow.replaced > 0) {
    warn(s, inttext(flow.replaced) + " characters not in Windows-1252 were replaced by '?'.");
  }
}

namespace {

// What the output path was before the conversion touched it.
struct OutputBefore {
  bool mayremove = false;  // a file at the path after a failure is ours
};

bool sameinode(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Checks the input, the settings and the output, in this order, and opens
// the input. Returns the input's descriptor, or -1 after reporting.
int checkconversion(PdfWriterState& s, const std::string& filename, const std::string& outputfile,
                    std::string_view FontName, int16_t FontSize, float pwidth, float pheight) {
  struct stat input {};
  int infd = STDIN_FILENO;
  if (s.fromstdin) {
    if (fstat(infd, &input) != 0) input = {};
  } else {
    if (stat(filename.c_str(), &input) == 0 && S_ISDIR(input.st_mode)) {
      fail(s, "'" + filename + "' is a folder.");
      return -1;
    }
    if (!FileExists(filename)) {
      fail(s, "File '" + filename + "' does not exist.");
      return -1;
    }
    infd = open(filename.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (infd < 0 || fstat(infd, &input) != 0) {
      fail(s, "Cannot read '" + filename + "': " + systemreason(errno));
      if (infd >= 0) close(infd);
      return -1;
    }
  }
  // Standard input stays open for the caller.
  const auto closeinput = [&] {
    if (!s.fromstdin) close(infd);
  };

  PageMetrics metrics;
  const std::string problem = pagemetrics(FontName, FontSize, pwidth, pheight, metrics);
  if (!problem.empty()) {
    fail(s, problem);
    closeinput();
    return -1;
  }

  struct stat output {};
  if (!s.tostdout && stat(outputfile.c_str(), &output) == 0) {
    std::string problemwithoutput;
    if (S_ISDIR(output.st_mode)) {
      problemwithoutput = "'" + outputfile + "' is a folder.";
    } else if (sameinode(input, output)) {
      problemwithoutput = "Input and output are the same file: '" + outputfile + "'.";
    } else if ((output.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) {
      problemwithoutput = "'" + outputfile + "' is read-only.";
    }
    if (!problemwithoutput.empty()) {
      fail(s, problemwithoutput);
      closeinput();
      return -1;
    }
  }
  return infd;
}

// Deletes an old output of at least one byte (a link itself, never its
// target) and notes whether a file left at the path after a failure is ours.
bool replaceoutput(PdfWriterState& s, const std::string& outputfile, OutputBefore& before) {
  struct stat link {};
  if (lstat(outputfile.c_str(), &link) != 0) {
    before.mayremove = errno == ENOENT;
    return true;
  }
  if (S_ISREG(link.st_mode) && link.st_size == 0) before.mayremove = true;
  if (FileExists(outputfile)) {
    if (unlink(outputfile.c_str()) != 0) {
      fail(s, "Cannot replace '" + outputfile + "': " + systemreason(errno));
      return false;
    }
    before.mayremove = true;
  }
  return true;
}

// After a failure: removes the half-written output if this call made it.
void removepartialoutput(PdfWriterState& s, const OutputBefore& before, bool wrote,
                         const struct stat& written) {
  struct stat now {};
  if (!before.mayremove || !wrote) return;
  if (lstat(s.outfile.c_str(), &now) == 0 && S_ISREG(now.st_mode) && sameinode(now, written)) {
    unlink(s.outfile.c_str());
  }
}

}  // namespace

bool ConvertToPDF(PdfWriterState& s, const std::string& filename, const std::string& outputfile,
                  const std::string& TextAuthor, const std::string& TextCreator,
                  const std::string& TextKeywords, const std::string& TextSubject,
                  const std::string& TextTitle, const std::string& FontName, int16_t FontSize,
                  int16_t Rotation, float pwidth, float pheight) {
  s.failed = false;
  const int infd = checkconversion(s, filename, outputfile, FontName, FontSize, pwidth, pheight);
  if (infd < 0) return false;
  const auto closeinput = [&] {
    if (!s.fromstdin) close(infd);
  };
  OutputBefore before;
  if (s.tostdout) {
    s.outfd = STDOUT_FILENO;
    s.ownsoutfd = false;
  } else if (!replaceoutput(s, outputfile, before)) {
    closeinput();
    return false;
  }

  initpdf(s, FontName, FontSize, Rotation, pwidth, pheight);
  s.author = TextAuthor;
  s.creator = TextCreator;
  s.keywords = TextKeywords;
  s.subject = TextSubject;
  s.title = TextTitle;
  s.infile = filename;
  s.outfile = outputfile;

  startpdf(s);
  if (!s.failed) putobjects(s);
  if (!s.failed) puttext(s, infd);
  closeinput();
  if (!s.failed) endpdf(s);

  struct stat written {};
  const bool wrote = s.ownsoutfd && s.outfd >= 0 && fstat(s.outfd, &written) == 0;
  closesink(s);
  if (s.tostdout) s.outfd = -1;
  if (s.failed) {
    removepartialoutput(s, before, wrote, written);
    return false;
  }
  return true;
}
