// The flow of a line in Windows-1252, drawn with the standard font /F1: its
// tabs expanded, its soft hyphens removed, its parentheses and backslashes
// escaped, cut into pieces by counting characters, after the last break
// character in the second half of the piece, and cut again by the glyphs'
// real widths where a piece would run past the right margin, 50 points from
// the page's right edge as the left one is from its left edge. The spaces
// at a cut belong to neither piece: a piece is drawn without its trailing
// spaces, and the next one begins at its first character that is not a
// space.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/pdf_writer_state.h"

// Whether a piece drawn from the left margin ends within the right margin,
// by its glyphs' widths in thousandths of the font size, compared in whole
// numbers. Escape backslashes are not drawn.
class WidthGuard {
 public:
  explicit WidthGuard(const PageMetrics& m)
      : widths_(*m.glyphwidths), fontsize_(m.fontsize.tenthousandths), room_(lineroom(m)) {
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
  int64_t room_;      // between the margins, in the same unit
};

// Replaces each tab by spaces up to the next multiple of `tabsize` columns, removes
// the soft hyphens (byte 0xAD), which would otherwise be drawn as hyphens
// inside words, and escapes the line for a PDF string: the line as its
// pieces are drawn.
void startplainline(std::string& line, std::string& scratch, size_t tabsize);

// The length of the next piece of `rest`, an escaped line: all of it when
// it holds at most maxchars characters, otherwise cut after the last break
// character among them (searched down to half of them). A piece that would
// run past the right margin is cut again, the same way, within its longest
// prefix that fits; it keeps at least one character (or escape pair), so a
// page narrower than a glyph still ends.
size_t piecelength(std::string_view rest, size_t maxchars, const WidthGuard& guard);

// Where the piece after a cut at `cut` begins: at the first character of
// `text` from there on that is not a space.
size_t afterspaces(std::string_view text, size_t cut);

// Draws a piece as a text line, without its trailing spaces.
void putplainpiece(PdfWriterState& s, std::string_view piece);
