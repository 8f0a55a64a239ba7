#include "text_flow.h"

#include <array>

#include "input_reader.h"
#include "output_sink.h"
#include "pdf_objects.h"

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

// What the flow carries from line to line.
struct TextFlow {
  int64_t streamstart = 0;  // where the open page's stream data began
  int64_t linecount = 0;    // text lines counted on the open page
  std::string scratch;      // room for a line's next form
};

void openpage(PdfWriterState& s, TextFlow& flow) {
  flow.streamstart = startpage(s);
  flow.linecount = 0;
}

// Ends the open page with its page number.
void closepage(PdfWriterState& s, const TextFlow& flow) {
  putpagefooter(s);
  endpage(s, flow.streamstart);
}

void pagebreak(PdfWriterState& s, TextFlow& flow) {
  closepage(s, flow);
  if (!s.failed) openpage(s, flow);
}

void puttextline(PdfWriterState& s, std::string_view piece) {
  putparts(s, {"T* (", piece, "\r\n) Tj"});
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

// The length of the next piece of `rest`, which is longer than maxchars:
// up to the last break character among its first maxchars characters, from
// maxchars down to half of it; without one, maxchars characters, less one
// where that would part a backslash from the character it escapes.
size_t piecelength(std::string_view rest, size_t maxchars) {
  for (size_t p = maxchars; p >= maxchars / 2; --p) {
    if (isbreakcharacter(rest[p - 1])) return p;
  }
  // Pieces begin on a whole escape pair, so in a run of backslashes the
  // odd-numbered ones open pairs.
  size_t run = 0;
  while (run < maxchars && rest[maxchars - 1 - run] == '\\') ++run;
  return run % 2 == 1 ? maxchars - 1 : maxchars;
}

// Lays one input line out into the open page and the pages after it.
void putinputline(PdfWriterState& s, TextFlow& flow, std::string& line) {
  if (flow.linecount >= s.metrics.maxlines || line.find('\f') != std::string::npos) {
    pagebreak(s, flow);
    if (s.failed) return;
  }
  expandtabs(line, flow.scratch);
  escapestring(line, flow.scratch);

  std::string_view text = line;
  const size_t first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) {
    text = {};
  } else {
    text = text.substr(first, text.find_last_not_of(' ') - first + 1);
  }

  const auto maxchars = static_cast<size_t>(s.metrics.maxchars);
  // The rest of the line holds a form feed while it reaches past lastff.
  const size_t lastff = text.rfind('\f');
  size_t offset = 0;
  while (text.size() - offset > maxchars) {
    const size_t cut = piecelength(text.substr(offset), maxchars);
    puttextline(s, text.substr(offset, cut));
    offset += cut;
    flow.linecount += 1;
    if (flow.linecount >= s.metrics.maxlines ||
        (lastff != std::string_view::npos && lastff >= offset)) {
      pagebreak(s, flow);
      if (s.failed) return;
    }
  }
  puttextline(s, text.substr(offset));
  flow.linecount += 1;
  // A wrapped line takes one line of the page more than it draws.
  if (offset > 0) flow.linecount += 1;
}

}  // namespace

void puttext(PdfWriterState& s, int infd) {
  InputReader reader;
  if (!openreader(reader)) {
    fail(s, "Cannot convert text: this system has no Windows-1252 table.");
    return;
  }
  TextFlow flow;
  openpage(s, flow);
  reader.online = [&](std::string& line) {
    putinputline(s, flow, line);
    return !s.failed;
  };
  if (!readinput(s, infd, reader)) return;
  closepage(s, flow);
  if (!s.failed && reader.replaced > 0) {
    warn(s, inttext(reader.replaced) + " characters not in Windows-1252 were replaced by '?'.");
  }
}
