#include "layout/text_flow.h"

#include <cstring>

#include "fonts/embedded_fonts.h"
#include "layout/character_classes.h"
#include "pdf/pdf_document.h"

namespace {

// A font the library skips is told as any warning is.
void fontwarning(void* context, const std::string& message) {
  warn(*static_cast<PdfWriterState*>(context), message);
}

// Loads the fonts with the first line that needs them. Returns false when
// none can be used; such lines then take "?" for what Windows-1252 lacks.
bool openembeddedfonts(PdfWriterState& s) {
  EmbeddedFonts& f = s.fonts;
  if (!f.opened) {
    f.opened = true;
    std::string problem;
    // Memory running out on the way fails the conversion (std::bad_alloc):
    // the text is never drawn with "?" or other fonts for that.
    f.services = loadfontservices(f.modulepath, problem);
    if (f.services == nullptr) {
      // A broken installation: the text still converts, with "?".
      warn(s, "Cannot load the fonts for text outside Windows-1252: " + problem);
    } else {
      f.library = f.services->openfonts(s.metrics.family, fontwarning, &s);
    }
  }
  return f.library != nullptr;
}

// Whether any character of the line makes it shaped. No such character
// starts with a byte below 0xCC (U+0300).
bool needsshapedflow(std::string_view line) {
  for (size_t pos = 0; pos < line.size();) {
    if (static_cast<unsigned char>(line[pos]) < 0xCC) {
      ++pos;
    } else {
      const int32_t cp = decodeutf8(line, pos);
      if (cp >= 0 && needsshaping(static_cast<uint32_t>(cp))) return true;
    }
  }
  return false;
}

// Replaces each tab of a UTF-8 line by spaces up to the next multiple of 8
// columns, counted in characters.
void expandutf8tabs(std::string& line, std::string& scratch) {
  if (line.find('\t') == std::string::npos) return;
  std::string& expanded = scratch;
  expanded.clear();
  size_t column = 0;
  for (const char c : line) {
    if (c == '\t') {
      expanded.append(8 - column % 8, ' ');
      column += 8 - column % 8;
      continue;
    }
    expanded += c;
    // A character's first byte counts a column.
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++column;
  }
  line.swap(expanded);
}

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

// The ways a line is laid out.
enum class Way { plain, measured, shaped };

}  // namespace

void startflow(PdfWriterState& s, TextFlow& flow) { openpage(s, flow); }

void putinputline(PdfWriterState& s, TextFlow& flow, std::string& line, LineCharacters characters) {
  bool beyond = characters == LineCharacters::beyond;
  if (beyond && !openembeddedfonts(s)) {
    s.fonts.replaced += replacebeyond1252(*flow.measured.converter, line);
    beyond = false;
  }
  if (flow.linecount >= s.metrics.maxlines || line.find('\f') != std::string::npos) {
    pagebreak(s, flow);
    if (s.failed) return;
  }
  Way way = Way::plain;
  if (!beyond) {
    startplainline(line, flow.scratch);
  } else {
    expandutf8tabs(line, flow.scratch);
    way = needsshapedflow(line) ? Way::shaped : Way::measured;
    if (way == Way::shaped) {
      startshapedline(flow.shaped);
    } else {
      startmeasuredline(flow.measured);
    }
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
    switch (way) {
      case Way::plain: {
        const size_t cut = piecelength(text.substr(offset), maxchars, flow.guard);
        putplainpiece(s, text.substr(offset, cut));
        offset = afterspaces(text, offset + cut);
        break;
      }
      case Way::measured: offset = putmeasuredpiece(s, flow.measured, text, offset); break;
      case Way::shaped: offset = putshapedpiece(s, flow.shaped, text, offset); break;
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

void endflow(PdfWriterState& s, TextFlow& /*flow*/) {
  closepage(s);
  if (s.failed) return;
  if (s.fonts.replaced > 0) {
    warn(s, inttext(s.fonts.replaced) + " characters not in Windows-1252 were replaced by '?'.");
  }
  if (s.fonts.missing > 0) {
    warn(s, inttext(s.fonts.missing) + " characters have no glyph in the installed fonts.");
  }
}
