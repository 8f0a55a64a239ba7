#include "layout/text_flow.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <new>

#include "input/input_reader.h"
#include "pdf/page_content.h"
#include "pdf/pdf_document.h"
#include "layout/character_classes.h"
#include "layout/measured_flow.h"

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

// Whether a piece drawn from the left margin ends within the page, by its
// glyphs' widths in thousandths of the font size, compared in whole numbers.
// Escape backslashes are not drawn.
class WidthGuard {
 public:
  explicit WidthGuard(const PageMetrics& m)
      : widths_(*m.glyphwidths),
        fontsize_(m.fontsize.tenthousandths),
        room_((m.pagewidth - kLeftMargin) * 1000 * 10000) {
    // Twice each byte's share of a piece's width: in a piece of whole escape
    // pairs, a "(" or ")" is always escaped and half the backslashes are
    // escapes, so every backslash stands for half a drawn one.
    for (size_t c = 0; c < 256; ++c) twice_[c] = 2 * widths_[c];
    const uint32_t backslash = widths_['\\'];
    twice_['\\'] = backslash;
    twice_['('] = 2 * widths_['('] - backslash;
    twice_[')'] = 2 * widths_[')'] - backslash;
    widest_ = *std::max_element(widths_.begin(), widths_.end());
  }

  // `piece` is made of whole escape pairs.
  bool fits(std::string_view piece) const {
    const auto length = static_cast<int64_t>(piece.size());
    if (length * widest_ * fontsize_ <= room_) return true;  // however wide its glyphs
    int64_t twice = 0;
    for (const char c : piece) twice += twice_[static_cast<unsigned char>(c)];
    return twice * fontsize_ <= 2 * room_;
  }

  // The length of the longest prefix of `piece` that fits, in whole escape
  // pairs.
  size_t fitting(std::string_view piece) const {
    int64_t width = 0;
    size_t at = 0;
    while (at < piece.size()) {
      const size_t unit = piece[at] == '\\' && at + 1 < piece.size() ? 2 : 1;
      width += widths_[static_cast<unsigned char>(piece[at + unit - 1])];
      if (width * fontsize_ > room_) break;
      at += unit;
    }
    return at;
  }

 private:
  const std::array<uint16_t, 256>& widths_;
  std::array<uint32_t, 256> twice_{};
  int64_t widest_ = 0;
  int64_t fontsize_;  // ten-thousandths of a point
  int64_t room_;      // from the margin to the page's edge, in the same unit
};

// What the flow carries from line to line.
struct TextFlow {
  explicit TextFlow(const PageMetrics& m) : guard(m) {}
  WidthGuard guard;
  int64_t linecount = 0;  // text lines counted on the open page
  std::string scratch;    // room for a line's next form
  UnicodeLayout unicode;  // for lines with characters Windows-1252 lacks
};

void openpage(PdfWriterState& s, TextFlow& flow) {
  startpage(s);
  flow.linecount = 0;
}

// Ends the open page with its page number.
void closepage(PdfWriterState& s) {
  putpagefooter(s);
  endpage(s);
}

void pagebreak(PdfWriterState& s, TextFlow& flow) {
  closepage(s);
  if (!s.failed) openpage(s, flow);
}

void puttextline(PdfWriterState& s, std::string_view piece) {
  putcontent(s, {"T* (", piece, "\r\n) Tj"});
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

// The last break character among the first `length` characters of `rest`,
// searched from `length` down to half of it: the piece ends after it. Without
// one, `length` characters, less one where that would part a backslash from
// the character it escapes.
size_t cutbefore(std::string_view rest, size_t length) {
  for (size_t p = length; p >= std::max<size_t>(length / 2, 1); --p) {
    if (isbreakcharacter(rest[p - 1])) return p;
  }
  // Pieces begin on a whole escape pair, so in a run of backslashes the
  // odd-numbered ones open pairs.
  size_t run = 0;
  while (run < length && rest[length - 1 - run] == '\\') ++run;
  return run % 2 == 1 ? length - 1 : length;
}

// The length of the next piece of `rest`: all of it when it holds at most
// maxchars characters, otherwise cut by cutbefore(). A piece that would run
// past the page's right edge is cut again, the same way, within its longest
// prefix that fits; it keeps at least one character (or escape pair), so a
// page narrower than a glyph still ends.
size_t piecelength(std::string_view rest, size_t maxchars, const WidthGuard& guard) {
  if (rest.empty()) return 0;  // an empty line draws nothing
  const size_t length = rest.size() <= maxchars ? rest.size() : cutbefore(rest, maxchars);
  if (guard.fits(rest.substr(0, length))) return length;
  const size_t fitting = guard.fitting(rest.substr(0, length));
  if (fitting == 0) return rest[0] == '\\' && rest.size() > 1 ? 2 : 1;
  return cutbefore(rest, fitting);
}

// Lays one input line out into the open page and the pages after it. The
// line keeps its indentation; trailing spaces are dropped. A line with
// characters Windows-1252 lacks is laid out by unicode_flow.h, or, without
// fonts to draw them, takes "?" for each.
void putinputline(PdfWriterState& s, TextFlow& flow, std::string& line, LineCharacters characters) {
  bool unicode = characters == LineCharacters::beyond;
  if (unicode && !openembeddedfonts(s)) {
    s.fonts.replaced += replacebeyond1252(*flow.unicode.converter, line);
    unicode = false;
  }
  if (flow.linecount >= s.metrics.maxlines || line.find('\f') != std::string::npos) {
    pagebreak(s, flow);
    if (s.failed) return;
  }
  if (unicode) {
    startunicodeline(flow.unicode, line);
  } else {
    expandtabs(line, flow.scratch);
    escapestring(line);
  }

  std::string_view text = line;
  const size_t last = text.find_last_not_of(' ');
  text = last == std::string_view::npos ? std::string_view() : text.substr(0, last + 1);

  const auto maxchars = static_cast<size_t>(s.metrics.maxchars);
  // The rest of the line holds a form feed while it reaches past lastff.
  const void* ff = text.empty() ? nullptr : memrchr(text.data(), '\f', text.size());
  const size_t lastff = ff == nullptr
                            ? std::string_view::npos
                            : static_cast<size_t>(static_cast<const char*>(ff) - text.data());
  size_t offset = 0;
  for (;;) {
    if (unicode) {
      offset = putunicodepiece(s, flow.unicode, text, offset);
    } else {
      const size_t cut = piecelength(text.substr(offset), maxchars, flow.guard);
      puttextline(s, text.substr(offset, cut));
      offset += cut;
    }
    flow.linecount += 1;
    if (offset >= text.size()) return;
    // A line may be long enough to take a while: a signal is answered
    // between its pieces.
    if (interrupted(s)) {
      fail(s, "Interrupted.");
      return;
    }
    if (flow.linecount >= s.metrics.maxlines ||
        (lastff != std::string_view::npos && lastff >= offset)) {
      pagebreak(s, flow);
      if (s.failed) return;
    }
  }
}

}  // namespace

void puttext(PdfWriterState& s, int infd) {
  InputReader reader;
  TextFlow flow(s.metrics);
  flow.unicode.converter = &reader.converter;
  openpage(s, flow);
  reader.online = [&](std::string& line, LineCharacters characters) {
    putinputline(s, flow, line, characters);
    return !s.failed;
  };
  bool read = false;
  try {
    read = readinput(s, infd, reader);
  } catch (const std::bad_alloc&) {
    // A line without an end (a device of zeros, say) grows until memory
    // runs out: the conversion fails like any other, and says why when the
    // line is what did not fit, longer than a block of input. Memory
    // running out anywhere else (laying a line out, loading fonts) is the
    // conversion's: ConvertToPDF says so.
    const size_t length = reader.line.size();
    if (!reader.growing || length < s.input.blocksize) throw;
    std::string().swap(reader.line);
    fail(s, "Not enough memory for a line of " + inttext(static_cast<int64_t>(length)) + " bytes.");
  }
  if (!read) return;
  closepage(s);
  if (s.failed) return;
  if (s.fonts.replaced > 0) {
    warn(s, inttext(s.fonts.replaced) + " characters not in Windows-1252 were replaced by '?'.");
  }
  if (s.fonts.missing > 0) {
    warn(s, inttext(s.fonts.missing) + " characters have no glyph in the installed fonts.");
  }
}
