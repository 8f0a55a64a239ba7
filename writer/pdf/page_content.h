// The content of the open page: the text operators the layout draws its
// lines with, each line of the stream appended by putcontent(). Strings are
// escaped by pdf_strings.h.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include "core/pdf_writer_state.h"
#include "pdf/pdf_strings.h"
#include "pdf/structure_tree.h"

// Appends the concatenation of parts to the open page's content as a line.
void putcontent(PdfWriterState& s, std::initializer_list<std::string_view> parts);

// The longest font change: " /F65536 " and a size of up to eleven
// characters, " Tf".
constexpr size_t kLongestSelector = 32;

// " /Fk SIZE Tf", the operator that selects a font, made once per
// conversion. `font` is 0 for the standard font, or an embedded font's
// index plus one.
const std::string& selector(PdfWriterState& s, size_t font);

// Writes a drawn line's glyphs as TJ arrays: a new array where the font or
// the rise changes, a number before a glyph that is not where the glyph
// before leaves the pen.
struct GlyphWriter {
  PdfWriterState& s;
  std::string& out;
  size_t font = 0;    // the document font in use: 0 for /F1
  int64_t rise = 0;   // ten-thousandths of a point
  bool open = false;  // an array is open
  bool instring = false;

  void closestring() {
    if (instring) out += ')';
    instring = false;
  }
  void closearray() {
    closestring();
    if (open) out += "] TJ";
    open = false;
  }
  void setfont(size_t next) {
    if (next == font) return;
    closearray();
    out += selector(s, next);
    font = next;
  }
  void setrise(int64_t next) {
    if (next == rise) return;
    closearray();
    out += ' ';
    out += fixedtext(Fixed4{next});
    out += " Ts";
    rise = next;
  }
  // Opens a marked span whose glyphs stand together for `text` (code
  // points): readers that honour it copy the text in their place, in
  // order, whatever the glyphs' own maps give. The text is UTF-16BE with a
  // byte-order mark, as a literal string. Soft hyphens draw nothing
  // inside a word and are left out; one at a break is drawn as a hyphen of
  // its own, after the span. In a tagged document's piece, the span is a
  // marked-content sequence of the paragraph's own between two others: the
  // text after a span nested in the paragraph's is lost from the structure
  // by some readers (poppler's).
  void beginspan(const uint32_t* text, size_t count) {
    closearray();
    if (s.tagged.inpiece) {
      out += " EMC /Span << /MCID ";
      out += inttext(nextmark(s));
      out += " /ActualText (\xFE\xFF";
    } else {
      out += " /Span << /ActualText (\xFE\xFF";
    }
    for (size_t i = 0; i < count; ++i) {
      const uint32_t cp = text[i];
      if (cp == 0xAD) continue;
      if (cp >= 0x10000) {
        putunit(0xD800 + ((cp - 0x10000) >> 10));
        putunit(0xDC00 + ((cp - 0x10000) & 0x3FF));
      } else {
        putunit(cp);
      }
    }
    out += ") >> BDC";
  }
  void endspan() {
    closearray();
    out += " EMC";
    if (s.tagged.inpiece) {
      out += " /P << /MCID ";
      out += inttext(nextmark(s));
      out += " >> BDC";
    }
  }
  void putunit(uint32_t unit) {
    char bytes[4];
    char* end = putstringbyte(bytes, static_cast<char>(unit >> 8));
    end = putstringbyte(end, static_cast<char>(unit & 0xFF));
    out.append(bytes, static_cast<size_t>(end - bytes));
  }
  // A glyph's code, after a move of `shift` thousandths of the font size
  // to the right.
  void putcode(int64_t shift, uint16_t code, bool twobytes) {
    if (!open) out += " [";
    open = true;
    if (shift != 0) {
      closestring();
      out += inttext(-shift);
    }
    if (!instring) out += '(';
    instring = true;
    char bytes[4];
    char* end = bytes;
    if (twobytes) end = putstringbyte(end, static_cast<char>(code >> 8));
    end = putstringbyte(end, static_cast<char>(code & 0xFF));
    out.append(bytes, static_cast<size_t>(end - bytes));
  }
};
