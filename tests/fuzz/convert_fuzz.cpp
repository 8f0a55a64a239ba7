// Fuzz target: random bytes as the input file, random settings and metadata,
// through ConvertToPDF. Every result must be either a completed document that
// passes the strict reader, or a reported failure that left the output path
// as it was (or removed a file the conversion made). Lines with characters
// Windows-1252 lacks are drawn with the system's fonts, through the font
// module named at build time.
//
// Input layout: the last 8 bytes choose the settings and the read block size
// (all zero gives the command line's defaults); when they ask for them,
// length-prefixed metadata and a font name are taken from the front; the
// rest is the text file.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "conversion_state.h"
#include "core/character_sets.h"
#include "core/pdf_writer_state.h"
#include "fonts/font_services.h"
#include "pdf/pdf_strings.h"
#include "pdf_check.h"
#include "test_support.h"

namespace {

[[noreturn]] void fault(const std::string& what, const std::string& detail = {}) {
  std::fprintf(stderr, "convert_fuzz: %s\n%s\n", what.c_str(), detail.c_str());
  std::abort();
}

void require(bool ok, const std::string& what, const std::string& detail = {}) {
  if (!ok) fault(what, detail);
}

// Font names a person could type, odd ones included.
const char* const kOddFonts[] = {
    "courier",
    "ARIAL",
    "Courier Bold",
    "Times (Roman)",
    "A/B#C",
    "<x>[y]{z}%",
    "Helvetica",
    "Sym\tbol",
    "Zapf\xC3\xA9",
    "x",
    "Courier-Bold",
    "Times-Roman ",
    "",
    "a\0b",
    "Arial)",
    "#20",
};
constexpr size_t kOddFontCount = sizeof kOddFonts / sizeof kOddFonts[0];

struct Case {
  std::string text;
  ConversionSettings settings;
  bool oldoutput = false;    // a file is at the output path before
  bool emptyold = false;     // ... and it is empty
  bool readonlyold = false;  // ... and it is read-only
  bool linktoinput = false;  // the output path is a link to the input
  bool outputfolder = false;
  bool linktofull = false;  // the output path is a link to /dev/full
  bool linkedold = false;   // the old output is a link to another file
  bool twice = false;       // convert twice with one state
  // Bytes per read: the program's 64 KiB, or a few, so that line ends,
  // byte-order marks and UTF-8 and UTF-16 sequences straddle two reads.
  size_t blocksize = size_t{1} << 16;
};

Case parse(const uint8_t* data, size_t size) {
  Case c;
  uint8_t t[8] = {};
  if (size >= 8) {
    for (int i = 0; i < 8; ++i) t[i] = data[size - 8 + static_cast<size_t>(i)];
    size -= 8;
  }
  std::string_view front(reinterpret_cast<const char*>(data), size);
  const auto take = [&front]() {
    if (front.empty()) return std::string();
    const size_t length = std::min<size_t>(static_cast<uint8_t>(front[0]), front.size() - 1);
    std::string value(front.substr(1, length));
    front.remove_prefix(length + 1);
    return value;
  };

  switch (t[0] & 7) {
    case 0: c.settings.FontName = "Times-Roman"; break;
    case 1: c.settings.FontName = "Courier"; break;
    case 2: c.settings.FontName = "Arial"; break;
    case 3:
    case 4: {
      const size_t which = (t[0] >> 3) % kOddFontCount;
      // The NUL case is the only name with a byte the table cannot spell.
      c.settings.FontName = which == 13 ? std::string("a\0b", 3) : std::string(kOddFonts[which]);
      break;
    }
    default: c.settings.FontName = take(); break;
  }

  static const int16_t kSizes[] = {8, 10, 12, 14, 16, 18, 20};
  c.settings.FontSize =
      (t[1] & 7) < 7 ? kSizes[t[1] & 7] : static_cast<int16_t>(static_cast<int8_t>(t[1]) >> 3);

  static const int16_t kRotations[] = {0, 90, 180, 270, 360, -90, 32767, -32768};
  c.settings.Rotation = kRotations[t[2] & 7];

  switch (t[3] & 7) {
    case 0: break;
    case 1:
      c.settings.pwidth = 8.5F;
      c.settings.pheight = 14;
      break;
    case 2:
      c.settings.pwidth = 14;
      c.settings.pheight = 11;
      break;
    case 3:
      c.settings.pwidth = 8.27F;
      c.settings.pheight = 11.69F;
      break;
    case 4:  // any size the command line accepts, 2 to 200 inches a side
      c.settings.pwidth = 2 + static_cast<float>(t[4]) * 198 / 255;
      c.settings.pheight = 2 + static_cast<float>(t[5]) * 198 / 255;
      break;
    case 5: {  // sizes no caller offers
      static const float kOdd[] = {0, -1, 1, 0.5F, 1000, 1e30F, INFINITY, NAN};
      c.settings.pwidth = kOdd[t[4] & 7];
      c.settings.pheight = (t[4] & 8) != 0 ? kOdd[t[5] & 7] : 11.0F;
      break;
    }
    default:
      c.settings.pwidth = 2 + static_cast<float>((t[4] * 256 + t[5]) % 1981) / 10;
      c.settings.pheight = 2 + static_cast<float>((t[5] * 256 + t[4]) % 1981) / 10;
      break;
  }

  const uint8_t flags = t[6];
  if ((flags & 1) != 0) {
    c.settings.TextAuthor = take();
    c.settings.TextCreator = take();
    c.settings.TextKeywords = take();
    c.settings.TextSubject = take();
    c.settings.TextTitle = take();
  }
  c.oldoutput = (flags & 2) != 0;
  c.emptyold = (flags & 4) != 0;
  c.readonlyold = (flags & 8) != 0;
  c.linktoinput = (flags & 0x30) == 0x10;
  c.outputfolder = (flags & 0x30) == 0x20;
  c.linktofull = (flags & 0x30) == 0x30;
  c.linkedold = (flags & 0x80) != 0;
  c.twice = (flags & 0x40) != 0;
  if (t[7] != 0) c.blocksize = t[7] % 7 + 1;
  c.text.assign(front);
  return c;
}

bool validutf8(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    if (decodeutf8(s, i) < 0) return false;
  }
  return true;
}

// "/" + the name with each #XX turned back into its byte.
std::string decodename(const std::string& written) {
  require(!written.empty() && written[0] == '/', "base font is not a name", written);
  std::string out;
  for (size_t i = 1; i < written.size(); ++i) {
    const char ch = written[i];
    const auto byte = static_cast<unsigned char>(ch);
    require(byte > ' ' && byte <= '~' &&
                std::string_view("()<>[]{}/%").find(ch) == std::string_view::npos,
            "base font holds a delimiter or a byte a name cannot hold", written);
    if (ch == '#') {
      require(i + 2 < written.size(), "cut #XX in base font", written);
      out += static_cast<char>(std::stoi(written.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      out += ch;
    }
  }
  return out;
}

const std::string kSoftHyphen = "\u00AD";

// What each input line becomes before layout, spaces, tabs and soft hyphens
// dropped (a soft hyphen is never drawn but as a hyphen at a break): the
// layout may only trim, cut and move text, never lose or add any. UTF-16
// text is decoded first, as the writer reads it. A line in Windows-1252 (or
// not UTF-8) gives its Windows-1252 bytes, any other line its UTF-8, as the
// strict reader gives them back.
// `measured` tells, for each line, whether it holds characters beyond
// Windows-1252 (kept as UTF-8) and is laid out by its glyphs' widths.
std::vector<std::string> visiblelines(std::string text, std::vector<bool>& measured) {
  if (text.compare(0, 2, "\xFF\xFE") == 0 || text.compare(0, 2, "\xFE\xFF") == 0) {
    Utf16Decoder decoder;
    decoder.bigendian = text[0] == '\xFE';
    std::string utf8;
    decodeutf16(decoder, std::string_view(text).substr(2), utf8);
    finishutf16(decoder, utf8);
    text.swap(utf8);
  } else if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) {
    text.erase(0, 3);
  }
  Windows1252Converter converter;
  require(openconverter(converter) == 0, "no Windows-1252 table");
  std::vector<std::string> lines;
  std::string line;
  const auto flush = [&] {
    const bool standard = towindows1252(converter, line) == LineCharacters::windows1252;
    if (!standard) line = ReplaceText(line, kSoftHyphen, "");
    measured.push_back(!standard);
    std::string visible;
    for (char ch : line) {
      if (ch != ' ' && ch != '\t' && !(standard && ch == '\xAD')) visible += ch;
    }
    lines.push_back(visible);
    line.clear();
  };
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' || text[i] == '\n') {
      if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      flush();
    } else {
      line += text[i];
    }
  }
  // The last line end ends the last line; nothing after it is a line.
  if (!line.empty()) flush();
  return lines;
}

// The font module's services: which characters are combining marks.
const FontServices& fontservices() {
  static const FontServices* services = [] {
    std::string problem;
    const FontServices* loaded = loadfontservices(TAVLO_FONTS_MODULE_PATH, problem);
    require(loaded != nullptr, "no font module", problem);
    return loaded;
  }();
  return *services;
}

// Whether a line drawn in runs is one cluster: a letter and its marks,
// which a piece keeps together however narrow the page. A shaped piece
// comes in display order, may hold zero-width spaces and joiners, and its
// cluster may join letters through a virama (a conjunct).
bool onecluster(const std::string& line) {
  size_t letters = 0;
  bool joined = false;  // the character before joins the next letter to it
  for (size_t at = 0; at < line.size();) {
    const int32_t cp = decodeutf8(line, at);
    if (cp < 0) return false;
    const auto c = static_cast<uint32_t>(cp);
    const bool virama = (c >= 0x094D && c <= 0x0D4D && (c & 0x7F) == 0x4D) || c == 0x0DCA ||
                        c == 0x1039 || c == 0x103A || c == 0x17D2 || c == 0x200D;
    // Characters that draw nothing go with the cluster before them.
    const bool invisible = c == 0x00AD || c == 0x034F || (c >= 0x200B && c <= 0x200F) ||
                           (c >= 0x202A && c <= 0x202E) || (c >= 0x2060 && c <= 0x206F) ||
                           (c >= 0xFE00 && c <= 0xFE0F) || c == 0xFEFF ||
                           (c >= 0xE0000 && c <= 0xE0FFF);
    if (!fontservices().ismark(c) && !virama && !invisible && !joined) ++letters;
    joined = virama;
  }
  return letters <= 1;
}

const std::string kZeroWidthSpace = "\u200B";

// The characters of UTF-8 text, each as its bytes.
std::vector<std::string> characters(const std::string& text) {
  std::vector<std::string> out;
  for (size_t at = 0; at < text.size();) {
    const size_t start = at;
    decodeutf8(text, at);
    out.push_back(text.substr(start, at - start));
  }
  return out;
}

size_t escapedlength(const std::string& line) {
  size_t n = line.size();
  for (char ch : line) {
    if (ch == '\\' || ch == '(' || ch == ')') ++n;
  }
  return n;
}

struct Outcome {
  bool completed = false;
  std::vector<std::string> failures;
  std::vector<std::string> warnings;
};

Outcome convert(PdfWriterState& s, const Case& c, const std::string& input,
                const std::string& output) {
  RecordingReporter reporter;
  Outcome o;
  s.input.blocksize = c.blocksize;
  s.fonts.modulepath = TAVLO_FONTS_MODULE_PATH;
  o.completed = convertonstate(s, requestfor(input, output, c.settings, &reporter));
  // As ConvertToPDF does: the fonts are let go of with the document.
  closeembeddedfonts(s.fonts);
  o.failures = reporter.failures;
  o.warnings = reporter.warnings;
  return o;
}

// Blanks the creation date, the one value that may differ between two runs.
std::string withoutdate(std::string pdf) {
  const size_t at = pdf.find("/CreationDate (D:");
  if (at != std::string::npos) pdf.replace(at + 17, 14, 14, '0');
  return pdf;
}

// The length of the hyphen a piece ends in, 0 when it ends in none: a
// piece broken at a soft hyphen ends in a hyphen the text does not have
// there.
size_t endshyphen(const std::string& text) {
  for (const std::string hyphen : {"-", "\u2010"}) {
    if (text.size() >= hyphen.size() &&
        text.compare(text.size() - hyphen.size(), hyphen.size(), hyphen) == 0) {
      return hyphen.size();
    }
  }
  return 0;
}

// Whether a shaped piece, drawn as `drawntext`, holds the characters of
// the stretch of `line` from byte `from` on, in any order, with a
// zero-width space for each second part of a vowel drawn in two; `end` is
// where the stretch ends.
bool isstretch(const std::string& drawntext, const std::string& line, size_t from, size_t& end) {
  std::vector<std::string> piece = characters(drawntext);
  piece.erase(
      std::remove_if(piece.begin(), piece.end(),
                     [](const std::string& ch) { return ch == " " || ch == kZeroWidthSpace; }),
      piece.end());
  std::vector<std::string> stretch;
  end = from;
  while (stretch.size() < piece.size() && end < line.size()) {
    const size_t start = end;
    decodeutf8(line, end);
    const std::string ch = line.substr(start, end - start);
    if (ch != kZeroWidthSpace) stretch.push_back(ch);
  }
  // Zero-width spaces of the text after the stretch go with it.
  while (line.compare(end, kZeroWidthSpace.size(), kZeroWidthSpace) == 0) {
    end += kZeroWidthSpace.size();
  }
  std::sort(piece.begin(), piece.end());
  std::sort(stretch.begin(), stretch.end());
  return piece == stretch;
}

void checkdocument(const Case& c, const std::string& pdf, const PageMetrics& m,
                   const std::vector<std::string>& warnings) {
  const CheckedPdf checked = checkpdf(pdf);
  require(checked.error.empty(), "strict reader: " + checked.error);
  require(!checked.pages.empty(), "no page");
  require(decodename(checked.basefont) == c.settings.FontName, "base font differs",
          checked.basefont);
  require(checked.mediabox ==
              "[ 0 0 " + std::to_string(m.pagewidth) + " " + std::to_string(m.pageheight) + " ]",
          "media box", checked.mediabox);

  const std::pair<const char*, const std::string*> info[] = {
      {"/Author", &c.settings.TextAuthor},
      {"/Creator", &c.settings.TextCreator},
      {"/Keywords", &c.settings.TextKeywords},
      {"/Subject", &c.settings.TextSubject},
      {"/Title", &c.settings.TextTitle}};
  for (const auto& [key, typed] : info) {
    const std::string value = decodeinfo(checked.info.at(key));
    if (validutf8(*typed)) {
      require(value == *typed, std::string("Info ") + key + " reads back differently",
              checked.info.at(key));
    } else {
      require(validutf8(value) && value.find("\xEF\xBF\xBD") != std::string::npos,
              std::string("Info ") + key + " lost its replacement characters",
              checked.info.at(key));
    }
  }
  require(checked.info.at("/Producer") == "(Tavlo PDF Converter)", "producer");

  // Each input line is drawn as one or more pieces, in order: its text,
  // spaces aside, taken up piece by piece.
  std::vector<bool> measured;
  const std::vector<std::string> expected = visiblelines(c.text, measured);
  size_t next = 0;    // the input line being drawn
  std::string sofar;  // what its pieces drew so far, spaces aside
  bool startofline = true;
  size_t lines = 0;
  int64_t boxes = 0;  // characters drawn as the missing-glyph box
  for (const CheckedPage& page : checked.pages) {
    require(page.fontsize == std::to_string(c.settings.FontSize), "font size", page.fontsize);
    require(std::fabs(std::stod(page.leading) - c.settings.FontSize * 1.2) < 1e-9, "leading",
            page.leading);
    require(page.top == std::to_string(m.pageheight - 40), "text top", page.top);
    require(page.rotate == std::to_string(c.settings.Rotation), "rotation", page.rotate);
    require(static_cast<int64_t>(page.lines.size()) <= m.maxlines, "page holds too many lines");
    // The page number lies below the descenders of the page's last line,
    // wherever lines moved down to keep their glyphs apart.
    const double lastbaseline =
        page.drawn.empty() ? static_cast<double>(m.pageheight - 40) : page.drawn.back().baseline;
    require(std::stod(page.footery) + c.settings.FontSize <= lastbaseline + 1e-9,
            "page number over the text", page.footery);
    for (size_t i = 0; i < page.lines.size(); ++i) {
      const std::string& line = page.lines[i];
      const CheckedLine& drawn = page.drawn[i];
      if (drawn.unicode) {
        // Within margins of 50 points on both sides, by the glyphs' widths,
        // unless it is a letter and its marks on a page narrower than them
        // (a shaped one is scaled to fit, where there is room at all);
        // never beginning with a combining mark.
        const int64_t advance = drawnwidth(checked, drawn, *m.glyphwidths);
        require(advance * c.settings.FontSize <= (m.pagewidth - 100) * 1000 ||
                    (onecluster(line) && (!drawn.positioned || m.pagewidth <= 100)),
                "piece past the right margin", line);
        size_t at = 0;
        const int32_t first = decodeutf8(line, at);
        require(first >= 0, "a line drawn in runs that is not UTF-8", line);
        // A shaped line is drawn in display order: its first glyph need
        // not be its first character.
        require(
            startofline || drawn.positioned || !fontservices().ismark(static_cast<uint32_t>(first)),
            "piece begins with a combining mark", line);
        for (const CheckedRun& run : drawn.runs) {
          if (run.font == 1) continue;
          const CheckedFont& font = checked.fonts.at(static_cast<size_t>(run.font - 2));
          for (const uint16_t cid : run.codes) boxes += font.glyphs.at(cid - 1U) == 0 ? 1 : 0;
        }
      } else if (next < measured.size() && measured[next]) {
        // A piece of a measured line that holds only characters of the
        // standard font: one string in /F1, by the glyphs' widths.
        const int64_t advance = drawnwidth(checked, drawn, *m.glyphwidths);
        require(advance * c.settings.FontSize <= (m.pagewidth - 100) * 1000 || line.size() <= 1,
                "piece past the right margin", line);
      } else {
        require(static_cast<int64_t>(escapedlength(line)) <= m.maxchars, "line too long", line);
        // No line ends past the right margin, unless it holds at most one
        // glyph, on a page narrower than that glyph and the margins.
        int64_t advance = 0;
        for (char ch : line) advance += (*m.glyphwidths)[static_cast<unsigned char>(ch)];
        require(int64_t{50} * 1000 + advance * c.settings.FontSize <= (m.pagewidth - 50) * 1000 ||
                    line.size() <= 1,
                "line past the right margin", line);
      }
      require(next < expected.size(), "a line the text does not have", line);
      if (drawn.positioned) {
        // A shaped piece holds the characters of the next stretch of its
        // line, in display order.
        size_t end = 0;
        bool same = isstretch(line, expected[next], sofar.size(), end);
        if (!same && endshyphen(line) > 0) {
          same = isstretch(line.substr(0, line.size() - endshyphen(line)), expected[next],
                           sofar.size(), end);
        }
        require(same, "text lost, added or changed by shaping", line);
        sofar = expected[next].substr(0, end);
      } else {
        // A string alone in /F1 holds Windows-1252 bytes; a measured
        // line's text is UTF-8.
        const bool utf8 = !drawn.unicode && next < measured.size() && measured[next];
        std::string drawntext;
        for (char ch : line) {
          if (ch == ' ') continue;
          if (utf8) {
            appendutf8(drawntext, windows1252character(static_cast<unsigned char>(ch)));
          } else {
            drawntext += ch;
          }
        }
        if (expected[next].compare(sofar.size(), drawntext.size(), drawntext) != 0) {
          drawntext.erase(drawntext.size() - endshyphen(drawntext));
        }
        sofar += drawntext;
      }
      require(expected[next].compare(0, sofar.size(), sofar) == 0,
              "text lost, added or changed by the layout", line);
      startofline = sofar == expected[next];
      if (startofline) {
        ++next;
        sofar.clear();
      }
    }
    lines += page.lines.size();
  }
  require(next == expected.size(), "text lost at the end");
  // The fonts were found: nothing became "?", and the warning counts the
  // boxes drawn.
  const std::vector<std::string> warned =
      boxes == 0 ? std::vector<std::string>{}
                 : std::vector<std::string>{std::to_string(boxes) +
                                            " characters have no glyph in the installed fonts."};
  require(warnings == warned, "warnings", warnings.empty() ? "<none>" : warnings[0]);
  require(lines > 0 || c.text == "\xEF\xBB\xBF" || c.text == "\xFF\xFE" || c.text == "\xFE\xFF",
          "no text line for a text");
}

struct Workspace {
  TempDir dir;
  std::string input = dir.file("in.txt");
  std::string output = dir.file("out.pdf");
  std::string target = dir.file("target.pdf");
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static auto* const w = new Workspace;
  const Case c = parse(data, size);

  // Lay the folder out afresh.
  chmod(w->output.c_str(), 0644);
  std::remove(w->output.c_str());
  rmdir(w->output.c_str());
  std::remove(w->target.c_str());
  writefile(w->input, c.text);
  if (c.outputfolder) {
    mkdir(w->output.c_str(), 0755);
  } else if (c.linktoinput) {
    symlink(w->input.c_str(), w->output.c_str());
  } else if (c.linktofull) {
    symlink("/dev/full", w->output.c_str());
  } else if (c.linkedold) {
    // Replacing the link must leave the file it names alone.
    writefile(w->target, "the file a link named");
    symlink(w->target.c_str(), w->output.c_str());
  } else if (c.oldoutput) {
    writefile(w->output, c.emptyold ? "" : "old output");
    if (c.readonlyold) chmod(w->output.c_str(), 0444);
  }
  const FileState inputbefore = snapshot(w->input);
  const FileState outputbefore = snapshot(w->output);
  const FileState targetbefore = snapshot(w->target);
  const FileState fullbefore = snapshot("/dev/full");

  PageMetrics metrics;
  const std::string settingsproblem = pagemetrics(c.settings, metrics);
  const bool shouldfail = c.text.empty() || !settingsproblem.empty() || c.outputfolder ||
                          c.linktoinput || c.linktofull ||
                          (c.oldoutput && c.readonlyold && !c.linkedold);

  PdfWriterState state;
  if (c.twice) {
    // A window converts many times with one state: an earlier conversion,
    // complete or not, must leave nothing behind in it.
    Case other = c;
    other.settings.FontName = "Courier";
    other.settings.FontSize = 8;
    other.settings.TextTitle = "an earlier (document";
    const std::string earlier = w->dir.file("earlier.pdf");
    convert(state, other, w->input, earlier);
    std::remove(earlier.c_str());
  }
  const Outcome o = convert(state, c, w->input, w->output);

  // A conversion's temporary file never outlives it.
  for (const std::string& name : folderentries(w->dir.path)) {
    require(name == "in.txt" || name == "out.pdf" || name == "target.pdf",
            "a file was left in the output's folder", name);
  }
  const FileState inputafter = snapshot(w->input);
  require(inputafter.exists == inputbefore.exists && inputafter.mode == inputbefore.mode &&
              inputafter.bytes == inputbefore.bytes,
          "the input changed");
  require(o.warnings.size() <= 1, "more than one warning");
  const FileState targetafter = snapshot(w->target);
  require(targetafter.exists == targetbefore.exists && targetafter.bytes == targetbefore.bytes,
          "the file behind a link at the output changed");
  const FileState fullafter = snapshot("/dev/full");
  require(fullafter.exists && fullafter.mode == fullbefore.mode, "/dev/full changed");
  const FileState outputafter = snapshot(w->output);
  if (o.completed) {
    require(!shouldfail, "completed although it should have failed");
    require(o.failures.empty(), "completed with a failure reported",
            o.failures.empty() ? "" : o.failures[0]);
    require(outputafter.exists && S_ISREG(outputafter.mode), "completed without an output file");
    checkdocument(c, outputafter.bytes, metrics, o.warnings);
    if (c.twice) {
      PdfWriterState fresh;
      const std::string again = w->dir.file("again.pdf");
      require(convert(fresh, c, w->input, again).completed, "a fresh state failed");
      require(withoutdate(readfile(again)) == withoutdate(outputafter.bytes),
              "an earlier conversion changed a later one");
      std::remove(again.c_str());
    }
  } else {
    require(shouldfail, "failed", o.failures.empty() ? "<no message>" : o.failures.at(0));
    require(o.failures.size() == 1, "a failure must be reported exactly once");
    if (!c.text.empty() && !settingsproblem.empty()) {
      require(o.failures[0] == settingsproblem, "settings message", o.failures[0]);
    } else if (!c.text.empty() && c.linktofull) {
      require(o.failures[0] == "Cannot write '" + w->output + "': No space left on device",
              "full disk message", o.failures[0]);
    }
    const bool unchanged = outputafter.exists == outputbefore.exists &&
                           outputafter.mode == outputbefore.mode &&
                           outputafter.bytes == outputbefore.bytes;
    // An empty file there before may be removed, as one the conversion made.
    const bool removedempty = !outputafter.exists && outputbefore.exists &&
                              S_ISREG(outputbefore.mode) && outputbefore.bytes.empty();
    require(unchanged || removedempty, "a failed conversion changed the output path",
            o.failures[0]);
  }
  return 0;
}
