#include "pdf_check.h"

#define ZLIB_CONST
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>
#include <string_view>

#include "core/character_sets.h"

std::string readfile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}

void writefile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

std::string unescapeliteral(const std::string& body) {
  std::string out;
  for (size_t i = 0; i < body.size(); ++i) {
    char c = body[i];
    if (c == '\r' || c == '\n') {
      // Any end of line inside a string reads as one LF.
      if (c == '\r' && i + 1 < body.size() && body[i + 1] == '\n') ++i;
      out += '\n';
      continue;
    }
    if (c != '\\') {
      out += c;
      continue;
    }
    if (++i >= body.size()) break;
    c = body[i];
    switch (c) {
      case 'n': out += '\n'; break;
      case 'r': out += '\r'; break;
      case 't': out += '\t'; break;
      case 'b': out += '\b'; break;
      case 'f': out += '\f'; break;
      case '\r':
        if (i + 1 < body.size() && body[i + 1] == '\n') ++i;
        break;
      case '\n': break;
      default:
        if (c >= '0' && c <= '7') {
          int value = 0;
          int digits = 0;
          while (digits < 3 && i < body.size() && body[i] >= '0' && body[i] <= '7') {
            value = value * 8 + (body[i] - '0');
            ++i;
            ++digits;
          }
          --i;
          out += static_cast<char>(value & 0xFF);
        } else {
          out += c;
        }
    }
  }
  return out;
}

std::string decodeinfo(const std::string& value) {
  if (value.size() >= 2 && value.front() == '(' && value.back() == ')') {
    return unescapeliteral(value.substr(1, value.size() - 2));
  }
  if (value.size() >= 6 && value.compare(0, 5, "<FEFF") == 0 && value.back() == '>') {
    std::vector<uint32_t> units;
    for (size_t i = 5; i + 4 <= value.size() - 1; i += 4) {
      units.push_back(static_cast<uint32_t>(std::stoul(value.substr(i, 4), nullptr, 16)));
    }
    std::string out;
    for (size_t i = 0; i < units.size(); ++i) {
      uint32_t u = units[i];
      if (u >= 0xD800 && u < 0xDC00 && i + 1 < units.size()) {
        u = 0x10000 + ((u - 0xD800) << 10) + (units[++i] - 0xDC00);
      }
      appendutf8(out, u);
    }
    return out;
  }
  if (value == "<FEFF>") return "";
  return "<undecodable " + value + ">";
}

uint32_t windows1252character(unsigned char byte) {
  static constexpr std::array<uint16_t, 32> kHigh = {
      0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
      0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
      0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};
  if (byte >= 0x80 && byte < 0xA0) return kHigh[byte - 0x80U];
  return byte;
}

std::vector<std::string> fontnames(const CheckedPdf& pdf) {
  std::vector<std::string> names;
  for (const CheckedFont& font : pdf.fonts) names.push_back(font.name);
  return names;
}

int64_t drawnwidth(const CheckedPdf& pdf, const CheckedLine& line,
                   const std::array<uint16_t, 256>& standard) {
  int64_t width = 0;
  for (const CheckedRun& run : line.runs) {
    for (const uint16_t code : run.codes) {
      if (run.font == 1) {
        width += standard.at(code);
      } else {
        width += pdf.fonts.at(static_cast<size_t>(run.font - 2)).widths.at(code - 1U);
      }
    }
    width -= run.adjust;
  }
  if (line.scale != 100) {
    width = static_cast<int64_t>(std::floor(static_cast<double>(width) * line.scale / 100));
  }
  return width;
}

namespace {

// Reads a text from left to right, matching it piece by piece.
class Cursor {
 public:
  explicit Cursor(std::string_view text) : text_(text) {}

  bool atend() const { return at_ == text_.size(); }
  bool peek(char c) const { return at_ < text_.size() && text_[at_] == c; }
  std::string_view rest() const { return text_.substr(at_); }
  void skip(size_t n) { at_ += n; }

  // Takes `literal` when the text goes on with it.
  bool take(std::string_view literal) {
    if (text_.substr(at_, literal.size()) != literal) return false;
    at_ += literal.size();
    return true;
  }

  // An integer as the writer writes one: an optional minus sign, then
  // digits without a leading zero.
  bool integer(int64_t& value) {
    size_t i = at_;
    const bool negative = i < text_.size() && text_[i] == '-';
    if (negative) ++i;
    const size_t first = i;
    while (i < text_.size() && text_[i] >= '0' && text_[i] <= '9' && i - first < 18) ++i;
    if (i == first || (text_[first] == '0' && i - first > 1)) return false;
    if (i < text_.size() && text_[i] >= '0' && text_[i] <= '9') return false;
    value = 0;
    for (size_t d = first; d < i; ++d) value = value * 10 + (text_[d] - '0');
    if (negative) value = -value;
    at_ = i;
    return true;
  }

  // A number: an optional minus sign, digits and perhaps a fraction.
  bool number(std::string& text) {
    size_t i = at_;
    if (i < text_.size() && text_[i] == '-') ++i;
    bool digits = false;
    bool dot = false;
    for (; i < text_.size(); ++i) {
      if (text_[i] >= '0' && text_[i] <= '9') {
        digits = true;
      } else if (text_[i] == '.' && !dot) {
        dot = true;
      } else {
        break;
      }
    }
    if (!digits) return false;
    text.assign(text_.substr(at_, i - at_));
    at_ = i;
    return true;
  }

  // The text up to the next CR, which is taken too.
  bool line(std::string& text) {
    const size_t end = text_.find('\r', at_);
    if (end == std::string_view::npos) return false;
    text.assign(text_.substr(at_, end - at_));
    at_ = end + 1;
    return true;
  }

 private:
  std::string_view text_;
  size_t at_ = 0;
};

// Whether `text` is a number as the writer prints one with at most four
// decimals: an optional minus sign, digits without a leading zero, and
// perhaps a fraction that does not end in zero; never "-0". Two such texts
// are equal when their values are.
bool printednumber(std::string_view text) {
  const auto digit = [&](size_t i) { return i < text.size() && text[i] >= '0' && text[i] <= '9'; };
  size_t i = text.substr(0, 1) == "-" ? 1 : 0;
  const size_t first = i;
  while (digit(i)) ++i;
  if (i == first || (text[first] == '0' && i - first > 1)) return false;
  if (i < text.size() && text[i] == '.') {
    const size_t dot = i++;
    while (digit(i)) ++i;
    if (i == dot + 1 || i - dot > 5 || text[i - 1] == '0') return false;
  }
  return i == text.size() && text != "-0";
}

// Inflates a whole zlib stream, which must end where `in` ends.
bool inflatezlib(std::string_view in, std::string& out) {
  z_stream z{};
  if (inflateInit(&z) != Z_OK) return false;
  z.next_in = reinterpret_cast<const Bytef*>(in.data());
  z.avail_in = static_cast<uInt>(in.size());
  std::array<char, 65536> buffer{};
  int status = Z_OK;
  while (status == Z_OK) {
    z.next_out = reinterpret_cast<Bytef*>(buffer.data());
    z.avail_out = static_cast<uInt>(buffer.size());
    status = inflate(&z, Z_NO_FLUSH);
    out.append(buffer.data(), buffer.size() - z.avail_out);
  }
  const bool whole = status == Z_STREAM_END && z.avail_in == 0;
  inflateEnd(&z);
  return whole;
}

std::string utf8of(uint32_t cp) {
  std::string text;
  appendutf8(text, cp);
  return text;
}

uint32_t read16(std::string_view data, size_t at) {
  return (static_cast<uint32_t>(static_cast<unsigned char>(data[at])) << 8) |
         static_cast<unsigned char>(data[at + 1]);
}

uint32_t read32(std::string_view data, size_t at) {
  return (read16(data, at) << 16) | read16(data, at + 2);
}

// Fails with `message` when `ok` is false.
struct Checker {
  std::string error;
  bool check(bool ok, const std::string& message) {
    if (!ok && error.empty()) error = message;
    return ok;
  }
};

// A composite glyph's components (at `start` in glyf, up to `end`), each
// a glyph of the font. Where every one is set at an x and y offset without
// a scale, as the writer sets a cluster's glyphs, the composite's box must
// be the union of theirs.
template <typename Thousandths>
bool readcomponents(std::string_view glyf, std::string_view loca, bool longoffsets, size_t start,
                    size_t end, int64_t glyphcount, const Thousandths& thousandths,
                    std::vector<CheckedComponent>& components, Checker& c) {
  const auto signed16 = [&](size_t at) { return static_cast<int16_t>(read16(glyf, at)); };
  std::array<int64_t, 4> box = {32767, 32767, -32768, -32768};
  bool translated = true;
  size_t at = start + 10;
  for (bool more = true; more;) {
    if (!c.check(at + 4 <= end, "composite glyph runs past its entry")) return false;
    const uint32_t flags = read16(glyf, at);
    const auto glyph = static_cast<uint16_t>(read16(glyf, at + 2));
    const bool words = (flags & 0x0001) != 0;
    const size_t scale = (flags & 0x0008) != 0   ? 2
                         : (flags & 0x0040) != 0 ? 4
                         : (flags & 0x0080) != 0 ? 8
                                                 : 0;
    const size_t length = 4 + (words ? 4 : 2) + scale;
    if (!c.check(at + length <= end && glyph < glyphcount, "bad component in a composite glyph")) {
      return false;
    }
    CheckedComponent component;
    component.glyph = glyph;
    translated = translated && words && (flags & 0x0002) != 0 && scale == 0;
    if (translated) {
      const int64_t x = signed16(at + 4);
      const int64_t y = signed16(at + 6);
      component.x = thousandths(x);
      component.y = thousandths(y);
      const size_t entry = longoffsets ? 4 * size_t{glyph} : 2 * size_t{glyph};
      const size_t from = longoffsets ? read32(loca, entry) : 2 * read16(loca, entry);
      const size_t to = longoffsets ? read32(loca, entry + 4) : 2 * read16(loca, entry + 2);
      if (to >= from + 10 && to <= glyf.size()) {
        for (size_t k = 0; k < 4; ++k) {
          const int64_t edge = signed16(from + 2 + 2 * k) + (k % 2 == 0 ? x : y);
          box[k] = k < 2 ? std::min(box[k], edge) : std::max(box[k], edge);
          component.ink[k] = thousandths(edge);
        }
      }
    }
    components.push_back(component);
    more = (flags & 0x0020) != 0;
    at += length;
  }
  if (!translated) return true;
  if (box[0] > box[2]) box = {0, 0, 0, 0};
  for (size_t k = 0; k < 4; ++k) {
    if (!c.check(signed16(start + 2 + 2 * k) == box[k],
                 "a composite glyph's box is not its components'")) {
      return false;
    }
  }
  return true;
}

// The tables of a TrueType font program that the glyphs' widths come from.
bool readfontprogram(std::string_view file, CheckedFont& font, Checker& c) {
  if (!c.check(file.size() >= 12 && (read32(file, 0) == 0x00010000 || file.substr(0, 4) == "true"),
               "not a TrueType font")) {
    return false;
  }
  const size_t count = read16(file, 4);
  std::map<std::string, std::string_view> tables;
  for (size_t i = 0; i < count; ++i) {
    const size_t record = 12 + 16 * i;
    if (!c.check(record + 16 <= file.size(), "table directory runs past the font")) return false;
    const size_t offset = read32(file, record + 8);
    const size_t length = read32(file, record + 12);
    if (!c.check(offset <= file.size() && length <= file.size() - offset,
                 "a table runs past the font")) {
      return false;
    }
    const std::string tag(file.substr(record, 4));
    tables[tag] = file.substr(offset, length);
    font.tables.push_back(tag);
  }
  for (const char* needed : {"head", "hhea", "hmtx", "maxp", "loca", "glyf"}) {
    if (!c.check(tables.count(needed) == 1, std::string("no ") + needed + " table")) return false;
  }
  const std::string_view head = tables["head"];
  const std::string_view hhea = tables["hhea"];
  const std::string_view maxp = tables["maxp"];
  const std::string_view hmtx = tables["hmtx"];
  if (!c.check(head.size() >= 54 && hhea.size() >= 36 && maxp.size() >= 6, "short font tables")) {
    return false;
  }
  const int64_t upem = read16(head, 18);
  const size_t metrics = read16(hhea, 34);
  font.glyphcount = read16(maxp, 4);
  if (!c.check(upem > 0 && metrics > 0 && hmtx.size() >= 4 * metrics, "bad horizontal metrics")) {
    return false;
  }
  const std::string_view loca = tables["loca"];
  const std::string_view glyf = tables["glyf"];
  const bool longoffsets = read16(head, 50) == 1;
  const auto thousandths = [&](int64_t units) {
    return units >= 0 ? (2 * units * 1000 + upem) / (2 * upem)
                      : -((-2 * units * 1000 + upem) / (2 * upem));
  };
  for (size_t cid = 1; cid <= font.glyphs.size(); ++cid) {
    const uint16_t glyph = font.glyphs[cid - 1];
    if (!c.check(glyph < font.glyphcount, "CID " + std::to_string(cid) + " maps to glyph " +
                                              std::to_string(glyph) + ", not in the font")) {
      return false;
    }
    // The glyph's outline box: yMin and yMax of its glyf entry; an empty
    // glyph reaches neither way.
    const size_t at = longoffsets ? 4 * size_t{glyph} : 2 * size_t{glyph};
    if (!c.check(loca.size() >= at + (longoffsets ? 8 : 4), "short loca table")) return false;
    const size_t start = longoffsets ? read32(loca, at) : 2 * read16(loca, at);
    const size_t end = longoffsets ? read32(loca, at + 4) : 2 * read16(loca, at + 2);
    std::pair<int64_t, int64_t> extent{0, 0};
    std::array<int64_t, 4> ink{};
    if (end > start) {
      if (!c.check(end <= glyf.size() && end - start >= 10, "bad glyf entry")) return false;
      const auto signed16 = [&](size_t offset) {
        return static_cast<int64_t>(static_cast<int16_t>(read16(glyf, start + offset)));
      };
      extent = {thousandths(signed16(8)), thousandths(signed16(4))};
      for (size_t k = 0; k < 4; ++k) ink[k] = thousandths(signed16(2 + 2 * k));
    }
    std::vector<CheckedComponent> components;
    if (end > start && static_cast<int16_t>(read16(glyf, start)) == -1 &&
        !readcomponents(glyf, loca, longoffsets, start, end, font.glyphcount, thousandths,
                        components, c)) {
      return false;
    }
    font.components.push_back(components);
    font.extents.push_back(extent);
    font.inks.push_back(ink);
    const int64_t advance = read16(hmtx, 4 * std::min<size_t>(glyph, metrics - 1));
    // Checked against /W once the pages are read: only a glyph placed by
    // position may be as wide as the way to the next glyph instead.
    font.advances.push_back((2 * advance * 1000 + upem) / (2 * upem));
  }
  return true;
}

// A PostScript name behind a six-letter subset tag.
bool subsetname(const std::string& basefont, std::string& name) {
  if (basefont.size() < 8 || basefont[6] != '+') return false;
  for (size_t i = 0; i < 6; ++i) {
    if (basefont[i] < 'A' || basefont[i] > 'Z') return false;
  }
  for (size_t i = 7; i < basefont.size(); ++i) {
    const char ch = basefont[i];
    const bool plain = (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') ||
                       (ch >= '0' && ch <= '9') || ch == '-' || ch == '_';
    if (!plain) return false;
  }
  name = basefont.substr(7);
  return true;
}

// The ToUnicode CMap, after /W: the text of each CID with one, the CIDs in
// increasing order from 1 on, in blocks of at most 100 entries. A text is
// one or more characters (a ligature, a cluster), in UTF-16BE; a CID with
// no entry or an empty one (a cluster's glyph after its first) has none.
bool readtounicode(std::string_view cmap, CheckedFont& font, Checker& c) {
  Cursor in(cmap);
  if (!c.check(in.take("/CIDInit /ProcSet findresource begin\r12 dict begin\rbegincmap\r"
                       "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> "
                       "def\r/CMapName /Adobe-Identity-UCS def\r/CMapType 2 def\r"
                       "1 begincodespacerange\r<0000> <FFFF>\rendcodespacerange\r"),
               "ToUnicode: bad head")) {
    return false;
  }
  const auto hex = [&](size_t digits, uint32_t& value) {
    const std::string_view rest = in.rest();
    if (rest.size() < digits) return false;
    value = 0;
    for (size_t i = 0; i < digits; ++i) {
      const char ch = rest[i];
      const bool digit = (ch >= '0' && ch <= '9') || (ch >= 'A' && ch <= 'F');
      if (!digit) return false;
      value = value * 16 + static_cast<uint32_t>(ch <= '9' ? ch - '0' : ch - 'A' + 10);
    }
    in.skip(digits);
    return true;
  };
  const size_t cids = font.widths.size();
  size_t entries = 0;
  while (!in.take("endcmap\r")) {
    int64_t block = 0;
    if (!c.check(in.integer(block) && block >= 1 && block <= 100 && in.take(" beginbfchar\r"),
                 "ToUnicode: bad bfchar block")) {
      return false;
    }
    for (int64_t e = 0; e < block; ++e, ++entries) {
      uint32_t cid = 0;
      if (!c.check(in.take("<") && hex(4, cid) && in.take("> <"), "ToUnicode: bad entry")) {
        return false;
      }
      if (!c.check(cid > font.texts.size(), "ToUnicode: CIDs not in increasing order") ||
          !c.check(cid <= cids, "ToUnicode: CID " + std::to_string(cid) + " is not in /W")) {
        return false;
      }
      font.texts.resize(cid - 1);
      const std::string where = " in the text of CID " + std::to_string(cid);
      std::string text;
      size_t units = 0;
      while (!in.take(">\r")) {
        uint32_t unit = 0;
        if (!c.check(hex(4, unit), "ToUnicode: bad UTF-16BE" + where)) return false;
        ++units;
        uint32_t cp = unit;
        if (unit >= 0xD800 && unit < 0xDC00) {
          uint32_t low = 0;
          if (!c.check(hex(4, low) && low >= 0xDC00 && low < 0xE000,
                       "ToUnicode: lone surrogate" + where)) {
            return false;
          }
          ++units;
          cp = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
        } else if (!c.check(unit < 0xDC00 || unit >= 0xE000, "ToUnicode: lone surrogate" + where)) {
          return false;
        }
        text += utf8of(cp);
      }
      // Readers ignore a destination of more than 8 code units.
      if (!c.check(units <= 8, "ToUnicode: over 8 code units" + where)) return false;
      font.texts.push_back(text);
    }
    if (!c.check(in.take("endbfchar\r"), "ToUnicode: bfchar block not closed")) return false;
  }
  font.texts.resize(cids);
  return c.check(in.take("CMapName currentdict /CMap defineresource pop\rend\rend\r") && in.atend(),
                 "ToUnicode: bad tail") &&
         c.check(entries > 0, "ToUnicode: no CID");
}

struct Document {
  const std::string& bytes;
  std::vector<size_t> offsets;  // by object number
  std::vector<size_t> ends;     // where each object's bytes end
  int64_t resources = 0;        // the resources object for embedded fonts, or 0
  int64_t totalform = 0;        // the page count's form (7), or 0
  int64_t annotations = 0;      // the link annotations of all pages
  Checker c;

  // The whole text of object k, from "k 0 obj" to its "endobj" and CR.
  std::string_view object(int64_t k) const {
    const auto n = static_cast<size_t>(k);
    if (k <= 0 || n >= offsets.size()) return {};
    return std::string_view(bytes).substr(offsets[n], ends[n] - offsets[n]);
  }

  // Object k as `body` between its opening and closing lines, exactly.
  bool exactobject(int64_t k, const std::string& body, const std::string& what) {
    return c.check(object(k) == std::to_string(k) + " 0 obj\r" + body + "endobj\r", "bad " + what);
  }

  // A compressed stream object whose dictionary holds /Length, /Filter and
  // (when `length1` is not null) /Length1; its data after CR LF. Gives the
  // inflated data.
  bool flatestream(int64_t k, int64_t* length1, std::string& data, const std::string& what) {
    Cursor in(object(k));
    int64_t length = 0;
    if (!c.check(in.take(std::to_string(k) + " 0 obj\r<<\r/Length ") && in.integer(length) &&
                     in.take("\r/Filter /FlateDecode\r"),
                 "bad head of " + what)) {
      return false;
    }
    if (length1 != nullptr &&
        !c.check(in.take("/Length1 ") && in.integer(*length1) && in.take("\r"),
                 "no /Length1 in " + what)) {
      return false;
    }
    if (!c.check(in.take(">>\rstream\r\n"), "bad stream head of " + what)) return false;
    const std::string_view rest = in.rest();
    const std::string_view tail = "\rendstream\rendobj\r";
    if (!c.check(length >= 0 && rest.size() == static_cast<size_t>(length) + tail.size() &&
                     rest.substr(static_cast<size_t>(length)) == tail,
                 "/Length of " + what + " does not match its stream")) {
      return false;
    }
    return c.check(inflatezlib(rest.substr(0, static_cast<size_t>(length)), data),
                   what + " is not one whole zlib stream");
  }

  // The six objects of an embedded font from `first` on.
  bool readfont(int64_t first, CheckedFont& font) {
    const std::string what = "font object " + std::to_string(first);
    Cursor type0(object(first));
    std::string basefont;
    if (!c.check(type0.take(std::to_string(first) +
                            " 0 obj\r<<\r/Type /Font\r/Subtype /Type0\r/BaseFont /") &&
                     type0.line(basefont),
                 "bad " + what)) {
      return false;
    }
    if (!c.check(subsetname(basefont, font.name), "bad subset name /" + basefont)) return false;
    font.basefont = basefont;
    if (!c.check(
            type0.take("/Encoding /Identity-H\r/DescendantFonts [ " + std::to_string(first + 1) +
                       " 0 R ]\r/ToUnicode " + std::to_string(first + 2) + " 0 R\r>>\rendobj\r") &&
                type0.atend(),
            "bad " + what)) {
      return false;
    }
    if (!readcidfont(first + 1, font)) return false;
    std::string cmap;
    if (!flatestream(first + 2, nullptr, cmap, "ToUnicode of " + what) ||
        !readtounicode(cmap, font, c)) {
      return false;
    }
    if (!readdescriptor(first + 3, font)) return false;
    int64_t length1 = 0;
    std::string program;
    if (!flatestream(first + 4, &length1, program, "FontFile2 of " + what)) return false;
    if (!c.check(static_cast<int64_t>(program.size()) == length1,
                 "/Length1 of " + what + " is not the font's length")) {
      return false;
    }
    std::string map;
    if (!flatestream(first + 5, nullptr, map, "CIDToGIDMap of " + what)) return false;
    if (!c.check(map.size() == 2 * (font.widths.size() + 1) && map[0] == 0 && map[1] == 0,
                 "CIDToGIDMap of " + what + " does not cover CID 0 to the last one")) {
      return false;
    }
    for (size_t cid = 1; cid <= font.widths.size(); ++cid) {
      font.glyphs.push_back(static_cast<uint16_t>(read16(map, 2 * cid)));
    }
    return readfontprogram(program, font, c);
  }

  bool readcidfont(int64_t k, CheckedFont& font) {
    Cursor in(object(k));
    const std::string what = "CIDFontType2 object " + std::to_string(k);
    if (!c.check(in.take(std::to_string(k) + " 0 obj\r<<\r/Type /Font\r/Subtype /CIDFontType2\r" +
                         "/BaseFont /" + font.basefont +
                         "\r/CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) "
                         "/Supplement 0 >>\r/FontDescriptor " +
                         std::to_string(k + 2) + " 0 R\r/CIDToGIDMap " + std::to_string(k + 4) +
                         " 0 R\r/W [ 1 [\r"),
                 "bad " + what)) {
      return false;
    }
    size_t lastline = 16;
    while (!in.take("] ]\r")) {
      if (!c.check(lastline == 16, what + ": a /W line before the last holds fewer than 16")) {
        return false;
      }
      lastline = 0;
      do {
        int64_t width = 0;
        if (!c.check(in.integer(width) && width >= 0, what + ": bad width")) return false;
        font.widths.push_back(width);
        ++lastline;
      } while (in.take(" "));
      if (!c.check(lastline <= 16 && in.take("\r"), what + ": bad /W line")) return false;
    }
    return c.check(!font.widths.empty() && in.take(">>\rendobj\r") && in.atend(),
                   "bad end of " + what);
  }

  bool readdescriptor(int64_t k, const CheckedFont& font) {
    Cursor in(object(k));
    const std::string what = "FontDescriptor object " + std::to_string(k);
    int64_t flags = 0;
    std::array<int64_t, 8> values{};
    const bool read =
        in.take(std::to_string(k) + " 0 obj\r<<\r/Type /FontDescriptor\r/FontName /" +
                font.basefont + "\r/Flags ") &&
        in.integer(flags) && in.take("\r/FontBBox [ ") && in.integer(values[0]) && in.take(" ") &&
        in.integer(values[1]) && in.take(" ") && in.integer(values[2]) && in.take(" ") &&
        in.integer(values[3]) && in.take(" ]\r/ItalicAngle ") && in.integer(values[4]) &&
        in.take("\r/Ascent ") && in.integer(values[5]) && in.take("\r/Descent ") &&
        in.integer(values[6]) && in.take("\r/CapHeight ") && in.integer(values[7]) &&
        in.take("\r/StemV 80\r/FontFile2 " + std::to_string(k + 1) + " 0 R\r>>\rendobj\r") &&
        in.atend();
    // Symbolic, perhaps fixed-pitch and serif; nothing else.
    return c.check(read, "bad " + what) &&
           c.check(flags >= 4 && flags <= 7, what + ": flags " + std::to_string(flags)) &&
           c.check(values[0] < values[2] && values[1] < values[3], what + ": empty /FontBBox");
  }
};

// Reads a literal string from just after its "(" to just after its ")".
// The writer puts a backslash before "\\", "(" and ")", and in a line drawn
// in runs (`runs`), positioned or not, writes a CR or LF byte as \\r or
// \\n; nothing else is escaped. No string holds a CR or LF byte of its own.
bool literalstring(Cursor& in, bool runs, std::string& bytes) {
  bytes.clear();
  for (;;) {
    const std::string_view rest = in.rest();
    if (rest.empty()) return false;
    const char ch = rest[0];
    if (ch == '\\') {
      if (rest.size() < 2) return false;
      const char escaped = rest[1];
      if (escaped == '\\' || escaped == '(' || escaped == ')') {
        bytes += escaped;
      } else if (runs && escaped == 'r') {
        bytes += '\r';
      } else if (runs && escaped == 'n') {
        bytes += '\n';
      } else {
        return false;
      }
      in.skip(2);
    } else if (ch == ')') {
      in.skip(1);
      return true;
    } else if (ch == '(' || ch == '\r' || ch == '\n') {
      return false;
    } else {
      bytes += ch;
      in.skip(1);
    }
  }
}

// What the content streams share: the document's fonts and how far each
// font's CIDs have been drawn.
struct Fonts {
  const std::vector<CheckedFont>& fonts;
  std::vector<std::vector<bool>> drawn;         // for each font, whether each CID was drawn
  std::vector<std::vector<uint16_t>> firstuse;  // for each font, its CIDs as first drawn
  std::vector<std::vector<bool>> placed;        // for each font, whether a CID is drawn by position
};

// One page's content stream, line by line.
struct ContentReader {
  Cursor in;
  Fonts& fonts;
  CheckedPage& page;
  std::string error;
  bool total = false;  // the foot shows "n of " and the count's form

  bool fail(const std::string& message) {
    if (error.empty()) error = "line " + std::to_string(page.lines.size() + 1) + ": " + message;
    return false;
  }

  // A run in /F1 of a line drawn in runs: Windows-1252 bytes of characters.
  bool standardrun(const std::string& bytes, CheckedRun& run) {
    if (bytes.empty()) return fail("an empty string");
    for (const char ch : bytes) {
      const auto byte = static_cast<unsigned char>(ch);
      if (byte == 0x81 || byte == 0x8D || byte == 0x8F || byte == 0x90 || byte == 0x9D) {
        return fail("a byte Windows-1252 has no character for");
      }
      if (byte == '\r' || byte == '\n') return fail("a line end in the text");
      run.codes.push_back(byte);
      run.text += utf8of(windows1252character(byte));
    }
    return true;
  }

  // A run in an embedded font: two bytes a CID, high byte first.
  bool embeddedrun(const std::string& bytes, CheckedRun& run, bool positioned) {
    const size_t index = static_cast<size_t>(run.font) - 2;
    const CheckedFont& font = fonts.fonts[index];
    const std::string name = "/F" + std::to_string(run.font);
    if (bytes.empty() || bytes.size() % 2 != 0) return fail("a string not of whole CIDs");
    for (size_t at = 0; at < bytes.size(); at += 2) {
      const uint32_t cid = read16(bytes, at);
      if (cid == 0 || cid > font.texts.size()) {
        return fail("CID " + std::to_string(cid) + " is not in " + name);
      }
      if (!fonts.drawn[index][cid - 1]) {
        fonts.drawn[index][cid - 1] = true;
        fonts.firstuse[index].push_back(static_cast<uint16_t>(cid));
      }
      if (positioned) fonts.placed[index][cid - 1] = true;
      run.codes.push_back(static_cast<uint16_t>(cid));
      run.text += font.texts[cid - 1];
    }
    return true;
  }

  // The rest of a line drawn in runs, after "T*" (and after its first
  // string when that is in /F1). Every run is one string, in a font other
  // than the one before it, set just before it when it is not the one in
  // use; the line ends in /F1.
  bool unicodeline(CheckedLine& line) {
    int current = 1;
    bool fontset = false;  // the last thing read set the font
    for (;;) {
      if (in.take(" /F")) {
        int64_t k = 0;
        if (fontset) return fail("two fonts set in a row");
        if (!in.integer(k) || !in.take(" " + page.fontsize + " Tf")) return fail("bad font line");
        if (k < 1 || k > static_cast<int64_t>(fonts.fonts.size()) + 1) {
          return fail("no font /F" + std::to_string(k));
        }
        if (k == current) return fail("/F" + std::to_string(k) + " set while in use");
        current = static_cast<int>(k);
        fontset = true;
        continue;
      }
      if (in.take("\r")) break;
      if (!line.runs.empty() && !fontset) return fail("two strings in one font");
      CheckedRun run;
      run.font = current;
      std::string bytes;
      if (!in.take(" (") || !literalstring(in, true, bytes)) return fail("bad string");
      if (current == 1 ? !standardrun(bytes, run) : !embeddedrun(bytes, run, false)) return false;
      if (!in.take(" Tj")) return fail("a string not shown");
      if (run.font != 1) page.embedded = true;
      line.runs.push_back(run);
      fontset = false;
    }
    if (line.runs.empty()) return fail("a line without strings");
    // The font is set back to /F1 after a last run in another font, and
    // only then.
    if (fontset != (line.runs.back().font != 1) || current != 1) {
      return fail("the line does not end in /F1");
    }
    return true;
  }

  // The font line that sets /Fk, when the line goes on with one, for a k
  // the page may draw with.
  bool fontline(int64_t& k, bool& present) {
    present = in.take(" /F");
    if (!present) return true;
    if (!in.integer(k) || !in.take(" " + page.fontsize + " Tf")) return fail("bad font line");
    if (k < 1 || k > static_cast<int64_t>(fonts.fonts.size()) + 1) {
      return fail("no font /F" + std::to_string(k));
    }
    return true;
  }

  // Whether the line, after "T*", goes on as a positioned one: a TJ array,
  // perhaps after the font and the rise it is drawn in, or a span.
  bool positionednext() const {
    Cursor look = in;
    if (look.take(" /Span << ")) return true;
    int64_t k = 0;
    if (look.take(" /F") && !(look.integer(k) && look.take(" " + page.fontsize + " Tf"))) {
      return false;
    }
    std::string rise;
    return look.take(" [") || (look.take(" ") && look.number(rise) && look.take(" Ts"));
  }

  // The rest of a line of glyphs drawn with positions, after "T*": TJ
  // arrays, each in one font at one rise, which are set just before it
  // when they are not the ones in use (the line begins in /F1 at rise 0),
  // so that two arrays in a row differ in one or the other. A number in an
  // array stands just before a string and is never 0. The line ends at
  // rise 0 in /F1, each set back when the last array left it otherwise.
  bool positionedline(CheckedLine& line) {
    int current = 1;
    std::string rise = "0";
    const bool scaled = line.scale != 100;
    bool inspan = false;
    bool boundary = false;  // a span began or ended since the last array
    for (;;) {
      const std::string ending = std::string(rise != "0" ? " 0 Ts" : "") +
                                 (current != 1 ? " /F1 " + page.fontsize + " Tf" : "") +
                                 (scaled ? " 100 Tz" : "");
      if (inspan && in.take(" EMC")) {
        if (line.runs.empty() || line.runs.back().span + 1 != static_cast<int>(line.spans.size())) {
          return fail("a span without a TJ array");
        }
        inspan = false;
        boundary = true;
        continue;
      }
      if (!line.runs.empty() && !inspan && in.take(ending + "\r")) break;
      if (!inspan && in.take(" /Span << /ActualText (")) {
        std::string text;
        if (!spantext(text)) return false;
        line.spans.push_back(text);
        inspan = true;
        boundary = true;
        continue;
      }
      int64_t k = 0;
      bool fontset = false;
      if (!fontline(k, fontset)) return false;
      if (fontset) {
        if (k == current) return fail("/F" + std::to_string(k) + " set while in use");
        current = static_cast<int>(k);
      }
      Cursor look = in;
      std::string next;
      const bool riseset = look.take(" ") && look.number(next) && look.take(" Ts");
      if (riseset) {
        if (!printednumber(next)) return fail("rise " + next + " not as the writer writes numbers");
        if (next == rise) return fail("rise " + next + " set while in use");
        rise = next;
        in = look;
      }
      if (!in.take(" [")) {
        return fail(in.peek('\r') ? "the line does not end at rise 0 in /F1, set back when needed"
                                  : "not a TJ array");
      }
      if (!line.runs.empty() && !fontset && !riseset && !boundary) {
        return fail("two arrays in a row in one font at one rise");
      }
      boundary = false;
      do {
        CheckedRun run;
        run.font = current;
        run.rise = rise;
        run.span = inspan ? static_cast<int>(line.spans.size()) - 1 : -1;
        if (in.integer(run.adjust) && run.adjust == 0) return fail("a 0 in a TJ array");
        std::string bytes;
        if (!in.take("(") || !literalstring(in, true, bytes)) {
          return fail(run.adjust != 0 ? "a number in a TJ array not before a string"
                                      : "bad string in a TJ array");
        }
        if (current == 1 ? !standardrun(bytes, run) : !embeddedrun(bytes, run, true)) return false;
        if (run.font != 1) page.embedded = true;
        line.runs.push_back(run);
      } while (!in.take("] TJ"));
    }
    return true;
  }

  // The text of a span, after "(": a literal string of UTF-16BE after a
  // byte-order mark, not empty, then ") >> BDC".
  bool spantext(std::string& text) {
    std::string bytes;
    if (!literalstring(in, true, bytes)) return fail("bad span text");
    if (bytes.size() < 4 || bytes.size() % 2 != 0 || bytes.compare(0, 2, "\xFE\xFF") != 0) {
      return fail("bad span text");
    }
    for (size_t at = 2; at < bytes.size(); at += 2) {
      uint32_t cp = read16(bytes, at);
      if (cp >= 0xD800 && cp < 0xDC00 && at + 4 <= bytes.size() &&
          read16(bytes, at + 2) >= 0xDC00 && read16(bytes, at + 2) < 0xE000) {
        cp = 0x10000 + ((cp - 0xD800) << 10) + (read16(bytes, at + 2) - 0xDC00);
        at += 2;
      } else if (cp >= 0xD800 && cp < 0xE000) {
        return fail("a lone surrogate in a span's text");
      }
      text += utf8of(cp);
    }
    return in.take(" >> BDC") || fail("bad span head");
  }

  // A line drawn in runs: its text is theirs, in drawing order, a span's
  // text in place of its strings'.
  bool keepline(CheckedLine& line) {
    line.unicode = true;
    std::string text;
    int span = -1;
    for (const CheckedRun& run : line.runs) {
      if (run.span < 0) {
        text += run.text;
      } else if (run.span != span) {
        text += line.spans[static_cast<size_t>(run.span)];
      }
      span = run.span;
    }
    page.lines.push_back(text);
    page.drawn.push_back(line);
    return true;
  }

  bool textline() {
    CheckedLine line;
    // A horizontal scale, only before a positioned line, below 100.
    Cursor look = in;
    std::string scale;
    if (look.take(" ") && look.number(scale) && look.take(" Tz")) {
      if (!printednumber(scale))
        return fail("scale " + scale + " not as the writer writes numbers");
      line.scale = std::stod(scale);
      if (!(line.scale > 0 && line.scale < 100)) return fail("scale " + scale + " not below 100");
      in = look;
      if (!positionednext()) return fail("a scale before a line not positioned");
    }
    if (positionednext()) {
      line.positioned = true;
      return positionedline(line) && keepline(line);
    }
    std::string bytes;
    if (in.take(" (")) {
      // Windows-1252 bytes; in a line drawn in runs a CR or LF byte is
      // written as \\r or \\n.
      if (!literalstring(in, true, bytes)) return fail("bad string");
      if (in.take(" Tj\r")) {
        // One string in /F1 alone: a line in Windows-1252, or a piece of
        // a line in runs that holds only characters of the standard font;
        // both read alike.
        CheckedRun run;
        for (const char ch : bytes) {
          run.codes.push_back(static_cast<unsigned char>(ch));
          run.text += utf8of(windows1252character(static_cast<unsigned char>(ch)));
        }
        line.runs.push_back(run);
        page.lines.push_back(bytes);
        page.drawn.push_back(line);
        return true;
      }
      CheckedRun run;
      if (!standardrun(bytes, run)) return false;
      if (!in.take(" Tj")) return fail("a string not shown");
      line.runs.push_back(run);
    }
    return unicodeline(line) && keepline(line);
  }

  // BT, the font, the text matrix and the leading; the lines; the page
  // number and the font set back; ET.
  bool read() {
    if (!in.take("BT\r/F1 ") || !in.number(page.fontsize) || !in.take(" Tf\r1 0 0 1 ") ||
        !in.number(page.left) || !in.take(" ") || !in.number(page.top) || !in.take(" Tm\r") ||
        !in.number(page.leading) || !in.take(" TL\r")) {
      return fail("bad opening");
    }
    double x = std::stod(page.left);
    double y = std::stod(page.top);
    int column = 0;
    bool linesincolumn = false;
    for (;;) {
      // A column starts at the top of the text, before any line of its
      // own; the page number's Tm is followed by its string.
      const Cursor before = in;
      std::string columnx;
      std::string columny;
      if (in.take("1 0 0 1 ") && in.number(columnx) && in.take(" ") && in.number(columny) &&
          in.take(" Tm\r") && !in.peek('(')) {
        if (std::stod(columny) > std::stod(page.top) && in.take("T*")) {
          // A part of the header, above the text: a line of its own.
          if (!page.headery.empty() && columny != page.headery) return fail("header lines apart");
          page.headery = columny;
          const size_t drawnbefore = page.drawn.size();
          if (!textline()) return false;
          if (page.drawn.size() != drawnbefore + 1) return fail("a header part not one line");
          page.header.push_back(page.lines.back());
          page.headerx.push_back(std::stod(columnx));
          page.lines.pop_back();
          page.drawn.pop_back();
          continue;
        }
        if (columny != page.top) return fail("a column that starts at " + columny);
        if (linesincolumn) ++column;
        linesincolumn = false;
        x = std::stod(columnx);
        y = std::stod(columny);
        continue;
      }
      in = before;
      // A line may be moved down beyond the leading first, and have its
      // number drawn.
      double drop = 0;
      if (in.take("0 -")) {
        std::string distance;
        if (!in.number(distance) || !in.take(" Td\r")) return fail("bad move down");
        drop = std::stod(distance);
        if (!(drop > 0)) return fail("a move down of " + distance);
      }
      std::string number;
      double numberx = 0;
      if (!in.peek('T') && in.rest().substr(0, 8) != "1 0 0 1 ") {
        std::string dx;
        std::string down;
        std::string back;
        std::string up;
        int64_t value = 0;
        if (!in.number(dx) || !in.take(" -") || !in.number(down) || !in.take(" Td (") ||
            !in.integer(value) || !in.take(") Tj ") || !in.number(back) || !in.take(" ") ||
            !in.number(up) || !in.take(" Td\r") || down != page.leading || up != down ||
            std::stod(back) != -std::stod(dx) || value < 1) {
          return fail("bad line number");
        }
        number = std::to_string(value);
        numberx = x + std::stod(dx);
      }
      if (!in.take("T*")) {
        if (drop > 0 || !number.empty()) return fail("a move without a line");
        break;
      }
      const size_t drawnbefore = page.drawn.size();
      if (!textline()) return false;
      y -= std::stod(page.leading) + drop;
      linesincolumn = true;
      if (page.drawn.size() == drawnbefore + 1) {
        CheckedLine& line = page.drawn.back();
        line.drop = drop;
        line.baseline = y;
        line.x = x;
        line.column = column;
        line.number = number;
        line.numberx = numberx;
      }
    }
    int64_t number = 0;
    // The header's "Page n of " on the header's line.
    const Cursor beforeheader = in;
    std::string headery;
    if (in.take("1 0 0 1 ") && in.number(page.headerpagex) && in.take(" ") && in.number(headery) &&
        in.take(" Tm\r(Page ")) {
      if (!in.integer(number) || !in.take(" of ) Tj\rET\r") || page.headery.empty() ||
          std::stod(headery) + std::stod(page.leading) != std::stod(page.headery)) {
        return fail("bad header");
      }
      page.headerpage = "Page " + std::to_string(number) + " of ";
      if (!total || !in.take("q\r1 0 0 1 ") || !in.number(page.headertotalx) ||
          !in.take(" " + headery + " cm\r/Total Do\rQ\r")) {
        return fail("bad header count");
      }
      // The rule under the header: a line across the text area.
      std::string x1;
      std::string y1;
      std::string x2;
      std::string y2;
      if (!in.take("q 0.5 w ") || !in.number(x1) || !in.take(" ") || !in.number(y1) ||
          !in.take(" m ") || !in.number(x2) || !in.take(" ") || !in.number(y2) ||
          !in.take(" l S Q\rBT\r/F1 " + page.fontsize + " Tf\r") || y1 != y2 ||
          !(std::stod(y1) < std::stod(headery)) || !(std::stod(x1) < std::stod(x2))) {
        return fail("bad header rule");
      }
      page.ruley = y1;
    } else {
      in = beforeheader;
      page.headerpagex.clear();
      if (!page.headery.empty()) return fail("a header without its page");
    }
    // The foot reads "n of " where the page count is asked for.
    if (!in.take("1 0 0 1 ") || !in.number(page.footerx) || !in.take(" ") ||
        !in.number(page.footery) || !in.take(" Tm\r(") || !in.integer(number)) {
      return fail("bad footer");
    }
    const bool footertotal = in.take(" of ");
    if (!in.take(") Tj\r/F1 " + page.fontsize + " Tf\rET\r")) return fail("bad footer");
    page.pagenumber = std::to_string(number);
    if (footertotal && !total) return fail("a page count without its form");
    if (footertotal && (!in.take("q\r1 0 0 1 ") || !in.number(page.totalx) ||
                        !in.take(" " + page.footery + " cm\r/Total Do\rQ\r"))) {
      return fail("bad page count");
    }
    if (total && !footertotal && page.headerpage.empty()) return fail("a form not drawn");
    if (!in.atend()) return fail("bytes after ET");
    return true;
  }
};

// Where each object ends: where the next one in the file begins, the last
// one where the cross-reference table begins. The first one follows the
// header. Gives the objects in the order of the file.
std::vector<int64_t> fileorder(Document& d, size_t xref) {
  std::vector<int64_t> order;
  for (size_t k = 1; k < d.offsets.size(); ++k) order.push_back(static_cast<int64_t>(k));
  std::sort(order.begin(), order.end(), [&](int64_t a, int64_t b) {
    return d.offsets[static_cast<size_t>(a)] < d.offsets[static_cast<size_t>(b)];
  });
  d.ends.assign(d.offsets.size(), 0);
  for (size_t i = 0; i < order.size(); ++i) {
    d.ends[static_cast<size_t>(order[i])] =
        i + 1 < order.size() ? d.offsets[static_cast<size_t>(order[i + 1])] : xref;
  }
  return order;
}

// The information dictionary: each key once, in the writer's order.
bool readinfo(Document& d, CheckedPdf& result) {
  Cursor in(d.object(1));
  if (!d.c.check(in.take("1 0 obj\r<<\r"), "bad information dictionary")) return false;
  for (const char* key :
       {"/Author", "/CreationDate", "/Creator", "/Producer", "/Title", "/Subject", "/Keywords"}) {
    std::string value;
    if (!d.c.check(in.take(std::string(key) + " ") && in.line(value),
                   std::string("information dictionary: no ") + key)) {
      return false;
    }
    result.info[key] = value;
  }
  const std::string& date = result.info["/CreationDate"];
  return d.c.check(in.take(">>\rendobj\r") && in.atend(), "bad end of information dictionary") &&
         d.c.check(date.size() == 18 && date.compare(0, 3, "(D:") == 0 && date.back() == ')' &&
                       std::all_of(date.begin() + 3, date.end() - 1,
                                   [](char ch) { return ch >= '0' && ch <= '9'; }),
                   "bad creation date");
}

// The entry for the page count's form in the pages' resources.
constexpr const char* kTotalResource = "  /XObject << /Total 7 0 R >>\r";

// The standard font, its encoding and the resources of pages without
// embedded fonts.
bool readfixedobjects(Document& d, CheckedPdf& result) {
  Cursor font(d.object(4));
  if (!d.c.check(font.take("4 0 obj\r<<\r/Type /Font\r/Subtype /Type1\r/Name /F1\r/Encoding 5 0 "
                           "R\r/BaseFont ") &&
                     font.line(result.basefont) && font.take(">>\rendobj\r") && font.atend() &&
                     result.basefont.size() > 1 && result.basefont[0] == '/',
                 "bad standard font")) {
    return false;
  }
  const std::string resources = "6 0 obj\r<<\r  /Font << /F1 4 0 R >>\r";
  d.totalform = d.object(6).find(kTotalResource) != std::string_view::npos ? 7 : 0;
  return d.exactobject(5, "<<\r/Type /Encoding\r/BaseEncoding /WinAnsiEncoding\r>>\r",
                       "encoding") &&
         d.exactobject(6,
                       std::string("<<\r  /Font << /F1 4 0 R >>\r") +
                           (d.totalform != 0 ? kTotalResource : "") +
                           "  /ProcSet [ /PDF /Text ]\r>>\r",
                       "standard resources");
}

// The page count's form: N in /F1 at the pages' font size.
bool readtotalform(Document& d, const std::string& fontsize, CheckedPdf& result) {
  Cursor in(d.object(d.totalform));
  int64_t below = 0;
  int64_t width = 0;
  int64_t above = 0;
  int64_t length = 0;
  if (!d.c.check(in.take("7 0 obj\r<<\r/Type /XObject\r/Subtype /Form\r/BBox [ 0 -") &&
                     in.integer(below) && in.take(" ") && in.integer(width) && in.take(" ") &&
                     in.integer(above) &&
                     in.take(" ]\r/Resources << /Font << /F1 4 0 R >> >>\r/Length ") &&
                     in.integer(length) && in.take("\r>>\rstream\r\n"),
                 "bad page count form")) {
    return false;
  }
  const std::string_view rest = in.rest();
  const std::string_view tail = "endstream\rendobj\r";
  if (!d.c.check(length >= 0 && rest.size() == static_cast<size_t>(length) + tail.size() &&
                     rest.substr(static_cast<size_t>(length)) == tail,
                 "page count form: /Length does not match its stream")) {
    return false;
  }
  Cursor content(rest.substr(0, static_cast<size_t>(length)));
  int64_t total = 0;
  if (!d.c.check(content.take("BT\r/F1 " + fontsize + " Tf\r(") && content.integer(total) &&
                     content.take(") Tj\rET\r") && content.atend(),
                 "bad page count form content")) {
    return false;
  }
  result.pagetotal = std::to_string(total);
  return d.c.check(below > 0 && above > 0 && width > 0, "page count form: empty box");
}

// The page tree: the count, the media box and the page objects.
bool readpagetree(Document& d, CheckedPdf& result, std::vector<int64_t>& kids) {
  Cursor in(d.object(3));
  int64_t count = 0;
  if (!d.c.check(in.take("3 0 obj\r<<\r/Type /Pages\r/Count ") && in.integer(count) &&
                     in.take("\r/MediaBox ") && in.line(result.mediabox) && in.take("/Kids [ "),
                 "bad page tree")) {
    return false;
  }
  int64_t kid = 0;
  while (in.integer(kid)) {
    if (!d.c.check(in.take(" 0 R "), "bad page reference")) return false;
    kids.push_back(kid);
  }
  Cursor box(result.mediabox);
  int64_t width = 0;
  int64_t height = 0;
  return d.c.check(in.take("]\r>>\rendobj\r") && in.atend(), "bad end of page tree") &&
         d.c.check(box.take("[ 0 0 ") && box.integer(width) && box.take(" ") &&
                       box.integer(height) && box.take(" ]") && box.atend(),
                   "bad media box") &&
         d.c.check(count == static_cast<int64_t>(kids.size()), "page count and kids differ");
}

// The page object numbers: from 7 on, three apiece; the resources object
// of the pages with embedded fonts takes the number before the first such
// page. Gives that number, or 0.
// How many objects a page object's /Annots names; 0 without one.
int64_t annotationcount(std::string_view page) {
  const size_t at = page.find("\r/Annots [ ");
  if (at == std::string_view::npos) return 0;
  const size_t end = page.find('\r', at + 1);
  int64_t count = 0;
  for (size_t r = page.find(" 0 R", at); r < end; r = page.find(" 0 R", r + 1)) ++count;
  return count;
}

bool pagenumbers(Document& d, const std::vector<int64_t>& kids, int64_t& resources) {
  resources = 0;
  d.annotations = 0;
  for (size_t n = 0; n < kids.size(); ++n) {
    const int64_t expected = 7 + d.totalform / 7 + 3 * static_cast<int64_t>(n) + d.annotations +
                             (resources != 0 ? 1 : 0);
    if (resources == 0 && kids[n] == expected + 1) resources = expected;
    if (!d.c.check(kids[n] == expected + (resources == expected ? 1 : 0),
                   "page " + std::to_string(n + 1) + " has an unexpected object number")) {
      return false;
    }
    d.annotations += annotationcount(d.object(kids[n]));
  }
  return true;
}

// The resources of the pages with embedded fonts: /F1 and each embedded
// font's first object, six numbers apart after the last page's objects.
bool readresources(Document& d, int64_t resources, size_t pages, size_t& fonts) {
  Cursor in(d.object(resources));
  const int64_t first = 8 + d.totalform / 7 + 3 * static_cast<int64_t>(pages) + d.annotations;
  if (!d.c.check(in.take(std::to_string(resources) + " 0 obj\r<<\r  /Font << /F1 4 0 R"),
                 "bad resources object " + std::to_string(resources))) {
    return false;
  }
  fonts = 0;
  while (in.take(" /F" + std::to_string(fonts + 2) + " " +
                 std::to_string(first + 6 * static_cast<int64_t>(fonts)) + " 0 R")) {
    ++fonts;
  }
  return d.c.check(in.take(" >>\r") && (d.totalform == 0 || in.take(kTotalResource)) &&
                       in.take("  /ProcSet [ /PDF /Text ]\r>>\rendobj\r") && in.atend(),
                   "bad resources object " + std::to_string(resources)) &&
         d.c.check(fonts > 0, "resources for embedded fonts name none");
}

// A link annotation: a URI action over a rectangle, without a border,
// printed; the address a 7-bit literal string.
bool readlink(Document& d, int64_t k, const std::string& name, CheckedPage& page) {
  Cursor in(d.object(k));
  CheckedLink link;
  std::string corners[4];
  bool ok = in.take(std::to_string(k) + " 0 obj\r<<\r/Type /Annot\r/Subtype /Link\r/F 4\r/Rect [ ");
  for (int i = 0; i < 4 && ok; ++i) {
    ok = in.number(corners[i]) && printednumber(corners[i]) && in.take(i < 3 ? " " : " ]\r");
  }
  ok = ok && in.take("/Border [ 0 0 0 ]\r/A << /S /URI /URI (");
  std::string body;
  if (ok) {
    const std::string_view rest = in.rest();
    const std::string_view tail = ") >>\r>>\rendobj\r";
    const size_t close = rest.find(tail);
    ok = close != std::string_view::npos && close + tail.size() == rest.size();
    if (ok) body.assign(rest.substr(0, close));
  }
  if (!d.c.check(ok, name + ": bad link annotation " + std::to_string(k))) return false;
  // Every parenthesis and backslash escaped, nothing outside printable ASCII.
  for (size_t i = 0; i < body.size(); ++i) {
    const auto c = static_cast<unsigned char>(body[i]);
    const bool escaped = c == '\\' && i + 1 < body.size() &&
                         (body[i + 1] == '(' || body[i + 1] == ')' || body[i + 1] == '\\');
    if (!d.c.check((escaped || (c > 0x20 && c < 0x7F && c != '(' && c != ')' && c != '\\')),
                   name + ": link annotation " + std::to_string(k) + " holds a bad address")) {
      return false;
    }
    if (escaped) ++i;
  }
  link.uri = unescapeliteral(body);
  link.x0 = std::stod(corners[0]);
  link.y0 = std::stod(corners[1]);
  link.x1 = std::stod(corners[2]);
  link.y1 = std::stod(corners[3]);
  if (!d.c.check(link.x0 < link.x1 && link.y0 < link.y1 && !link.uri.empty(),
                 name + ": empty link annotation " + std::to_string(k))) {
    return false;
  }
  page.links.push_back(link);
  return true;
}

// A page: its object, its content stream (compressed when it draws with an
// embedded font) and the stream's length object.
bool readpage(Document& d, size_t n, int64_t p, Fonts& fonts, CheckedPage& page) {
  const int64_t resources = d.resources;
  const std::string name = "page " + std::to_string(n + 1);
  Cursor in(d.object(p));
  int64_t pageresources = 0;
  int64_t rotate = 0;
  if (!d.c.check(
          in.take(std::to_string(p) + " 0 obj\r<<\r/Type /Page\r/Parent 3 0 R\r/Resources ") &&
              in.integer(pageresources) &&
              in.take(" 0 R\r/Contents " + std::to_string(p + 1) + " 0 R\r"),
          name + ": bad page object")) {
    return false;
  }
  const int64_t annotations = annotationcount(d.object(p));
  if (annotations > 0) {
    std::string refs = "/Annots [ ";
    for (int64_t k = 0; k < annotations; ++k) refs += std::to_string(p + 3 + k) + " 0 R ";
    if (!d.c.check(in.take(refs + "]\r"), name + ": bad /Annots")) return false;
  }
  if (!d.c.check(
          in.take("/Rotate ") && in.integer(rotate) && in.take("\r>>\rendobj\r") && in.atend(),
          name + ": bad page object")) {
    return false;
  }
  for (int64_t k = 0; k < annotations; ++k) {
    if (!readlink(d, p + 3 + k, name, page)) return false;
  }
  page.rotate = std::to_string(rotate);
  const bool flate = pageresources != 6;
  if (!d.c.check(!flate || (resources != 0 && pageresources == resources),
                 name + ": wrong resources")) {
    return false;
  }
  Cursor lengthobject(d.object(p + 2));
  int64_t length = 0;
  if (!d.c.check(lengthobject.take(std::to_string(p + 2) + " 0 obj\r") &&
                     lengthobject.integer(length) && lengthobject.take("\rendobj\r") &&
                     lengthobject.atend(),
                 name + ": bad length object")) {
    return false;
  }
  Cursor contents(d.object(p + 1));
  const std::string head = std::to_string(p + 1) + " 0 obj\r<<\r/Length " + std::to_string(p + 2) +
                           " 0 R\r" + (flate ? "/Filter /FlateDecode\r" : "") + ">>\rstream\r\n";
  const std::string_view tail = flate ? "\rendstream\rendobj\r" : "endstream\rendobj\r";
  if (!d.c.check(contents.take(head), name + ": bad contents head")) return false;
  const std::string_view stream = contents.rest();
  if (!d.c.check(length >= 0 && stream.size() == static_cast<size_t>(length) + tail.size() &&
                     stream.substr(static_cast<size_t>(length)) == tail,
                 name + ": /Length does not match its stream")) {
    return false;
  }
  std::string inflated;
  std::string_view data = stream.substr(0, static_cast<size_t>(length));
  if (flate) {
    if (!d.c.check(inflatezlib(data, inflated), name + ": not one whole zlib stream")) return false;
    data = inflated;
  }
  ContentReader reader{Cursor(data), fonts, page, {}, d.totalform != 0};
  const bool read = reader.read();
  if (!d.c.check(read, name + ": " + reader.error)) return false;
  if (!d.c.check(page.embedded == flate,
                 name + (flate ? ": compressed without an embedded font"
                               : ": an embedded font on a page without its resources"))) {
    return false;
  }
  return d.c.check(page.pagenumber == std::to_string(n + 1),
                   name + " shows number " + page.pagenumber);
}

// The outline of a combined document, objects `root` to `last`: its root,
// then its items in order, each linked to the one before and after it and
// opening a page of the page tree whole.
bool readoutline(Document& d, int64_t root, int64_t last, const std::vector<int64_t>& kids,
                 CheckedPdf& result) {
  const int64_t count = last - root;
  if (!d.c.check(count >= 1, "an outline without items") ||
      !d.exactobject(root,
                     "<<\r/Type /Outlines\r/First " + std::to_string(root + 1) + " 0 R\r/Last " +
                         std::to_string(last) + " 0 R\r/Count " + std::to_string(count) + "\r>>\r",
                     "outline root")) {
    return false;
  }
  for (int64_t item = root + 1; item <= last; ++item) {
    const std::string what = "outline item " + std::to_string(item);
    Cursor in(d.object(item));
    std::string title;
    if (!d.c.check(in.take(std::to_string(item) + " 0 obj\r<<\r/Title ") && in.line(title) &&
                       in.take("/Parent " + std::to_string(root) + " 0 R\r"),
                   "bad head of " + what)) {
      return false;
    }
    if (!d.c.check(item == root + 1 || in.take("/Prev " + std::to_string(item - 1) + " 0 R\r"),
                   what + " lacks its /Prev") ||
        !d.c.check(item == last || in.take("/Next " + std::to_string(item + 1) + " 0 R\r"),
                   what + " lacks its /Next")) {
      return false;
    }
    int64_t page = 0;
    if (!d.c.check(in.take("/Dest [ ") && in.integer(page) &&
                       in.take(" 0 R /Fit ]\r>>\rendobj\r") && in.atend(),
                   "bad /Dest of " + what)) {
      return false;
    }
    const auto found = std::find(kids.begin(), kids.end(), page);
    if (!d.c.check(found != kids.end(), what + " opens no page of the document")) return false;
    const std::string decoded = decodeinfo(title);
    if (!d.c.check(decoded.rfind("<undecodable", 0) != 0, "bad /Title of " + what)) {
      return false;
    }
    result.outline.push_back({decoded, static_cast<size_t>(found - kids.begin())});
  }
  return true;
}

bool readdocument(Document& d, size_t xref, CheckedPdf& result) {
  const std::vector<int64_t> order = fileorder(d, xref);
  if (!d.c.check(d.offsets.size() >= 7, "fewer than six objects") ||
      !d.c.check(d.offsets[static_cast<size_t>(order[0])] == 15,
                 "the first object does not follow the header")) {
    return false;
  }
  std::vector<int64_t> kids;
  if (!readinfo(d, result) || !readfixedobjects(d, result) || !readpagetree(d, result, kids)) {
    return false;
  }
  if (!pagenumbers(d, kids, d.resources)) return false;
  const int64_t resources = d.resources;
  size_t fonts = 0;
  const auto count = static_cast<int64_t>(d.offsets.size()) - 1;
  const int64_t pageobjects =
      6 + d.totalform / 7 + 3 * static_cast<int64_t>(kids.size()) + d.annotations;
  if (resources != 0 && !d.c.check(resources <= count, "no resources object")) return false;
  if (resources != 0 && !readresources(d, resources, kids.size(), fonts)) return false;
  // A combined document's catalog names its outline, whose objects are the
  // last ones.
  int64_t outline = 0;
  Cursor catalog(d.object(2));
  if (catalog.take("2 0 obj\r<<\r/Type /Catalog\r/Pages 3 0 R\r/Outlines ") &&
      !d.c.check(catalog.integer(outline) && outline > pageobjects && outline <= count,
                 "bad /Outlines")) {
    return false;
  }
  const int64_t outlineobjects = outline != 0 ? count - outline + 1 : 0;
  if (!d.c.check(count == pageobjects + (resources != 0 ? 1 + 6 * static_cast<int64_t>(fonts) : 0) +
                              outlineobjects,
                 "object count does not match the pages, fonts and outline")) {
    return false;
  }
  if (!d.exactobject(2,
                     std::string("<<\r/Type /Catalog\r/Pages 3 0 R\r") +
                         (outline != 0 ? "/Outlines " + std::to_string(outline) +
                                             " 0 R\r/PageMode /UseOutlines\r"
                                       : "") +
                         (resources != 0 ? "/Version /1.4\r" : "") + ">>\r",
                     "catalog")) {
    return false;
  }
  // 1, 4, 5 and 6; each page's three objects and its links; the fonts' six each; the
  // resources for them; the catalog and the page tree.
  std::vector<int64_t> expected = {1, 4, 5, 6};
  for (const int64_t p : kids) {
    expected.insert(expected.end(), {p, p + 1, p + 2});
    const int64_t links = annotationcount(d.object(p));
    for (int64_t k = 0; k < links; ++k) expected.push_back(p + 3 + k);
  }
  if (d.totalform != 0) expected.push_back(d.totalform);
  for (int64_t k = pageobjects + 2; k <= count - outlineobjects; ++k) expected.push_back(k);
  if (resources != 0) expected.push_back(resources);
  for (int64_t k = outline; outline != 0 && k <= count; ++k) expected.push_back(k);
  expected.insert(expected.end(), {2, 3});
  if (!d.c.check(order == expected, "objects out of the order they are written in")) return false;
  if (outline != 0 && !readoutline(d, outline, count, kids, result)) return false;

  result.fonts.resize(fonts);
  for (size_t i = 0; i < fonts; ++i) {
    if (!d.readfont(pageobjects + 2 + 6 * static_cast<int64_t>(i), result.fonts[i])) return false;
  }
  Fonts drawn{result.fonts, {}, std::vector<std::vector<uint16_t>>(fonts), {}};
  for (const CheckedFont& font : result.fonts) {
    drawn.drawn.emplace_back(font.texts.size(), false);
    drawn.placed.emplace_back(font.texts.size(), false);
  }
  for (size_t n = 0; n < kids.size(); ++n) {
    CheckedPage page;
    if (!readpage(d, n, kids[n], drawn, page)) return false;
    // The resources object's number is taken for the first page that needs it.
    if (!d.c.check(kids[n] != resources + 1 || page.embedded,
                   "page " + std::to_string(n + 1) + " follows the resources but uses none")) {
      return false;
    }
    result.pages.push_back(page);
  }
  if (d.totalform != 0 && !result.pages.empty() &&
      !readtotalform(d, result.pages[0].fontsize, result)) {
    return false;
  }
  for (size_t i = 0; i < fonts; ++i) {
    result.fonts[i].firstuse = drawn.firstuse[i];
    const auto unused = std::find(drawn.drawn[i].begin(), drawn.drawn[i].end(), false);
    if (!d.c.check(unused == drawn.drawn[i].end(),
                   "CID " + std::to_string(unused - drawn.drawn[i].begin() + 1) + " of /F" +
                       std::to_string(i + 2) + " (" + result.fonts[i].name + ") is never drawn")) {
      return false;
    }
    // A CID is as wide as its glyph's advance in the font, unless it is
    // only drawn where each glyph's place is given.
    const CheckedFont& font = result.fonts[i];
    for (size_t cid = 1; cid <= font.advances.size(); ++cid) {
      if (!d.c.check(font.widths[cid - 1] == font.advances[cid - 1] || drawn.placed[i][cid - 1],
                     "/W of CID " + std::to_string(cid) + " is " +
                         std::to_string(font.widths[cid - 1]) + ", the font's advance gives " +
                         std::to_string(font.advances[cid - 1]))) {
        return false;
      }
    }
    // CIDs are numbered in the order the pages first draw them.
    for (size_t k = 0; k < drawn.firstuse[i].size(); ++k) {
      if (!d.c.check(drawn.firstuse[i][k] == k + 1,
                     "CID " + std::to_string(drawn.firstuse[i][k]) + " of /F" +
                         std::to_string(i + 2) + " is drawn before CID " + std::to_string(k + 1))) {
        return false;
      }
    }
  }
  return true;
}

}  // namespace

CheckedPdf checkpdf(const std::string& bytes) {
  CheckedPdf result;
  Document d{bytes, {}, {}, 0, 0, 0, {}};
  auto done = [&]() -> CheckedPdf {
    result.error = d.c.error;
    return result;
  };
  if (!d.c.check(bytes.compare(0, 15, "%PDF-1.2\r%\xE2\xE3\xCF\xD3\r") == 0, "bad header") ||
      !d.c.check(bytes.size() >= 20 && bytes.compare(bytes.size() - 6, 6, "%%EOF\r") == 0,
                 "file does not end with %%EOF and one CR")) {
    return done();
  }
  const std::string tail = "\rstartxref\r";
  const size_t sx = bytes.rfind(tail);
  if (!d.c.check(sx != std::string::npos, "no startxref")) return done();
  Cursor start(std::string_view(bytes).substr(sx + tail.size()));
  int64_t xref = 0;
  if (!d.c.check(start.integer(xref) && xref >= 0 && static_cast<size_t>(xref) < bytes.size() &&
                     bytes.compare(static_cast<size_t>(xref), 5, "xref\r") == 0,
                 "startxref does not point at xref")) {
    return done();
  }
  const auto xrefat = static_cast<size_t>(xref);
  Cursor table(std::string_view(bytes).substr(xrefat + 5));
  int64_t entries = 0;
  if (!d.c.check(table.take("0 ") && table.integer(entries) && entries >= 1 && table.take("\r"),
                 "bad subsection line")) {
    return done();
  }
  const auto count = static_cast<size_t>(entries);
  const size_t first = bytes.size() - table.rest().size();
  if (!d.c.check(first + count * 20 <= bytes.size() &&
                     bytes.compare(first, 20, "0000000000 65535 f \r") == 0,
                 "bad free entry")) {
    return done();
  }
  d.offsets.assign(count, 0);
  for (size_t k = 1; k < count; ++k) {
    const std::string_view entry = std::string_view(bytes).substr(first + k * 20, 20);
    const bool digits = std::all_of(entry.begin(), entry.begin() + 10,
                                    [](char ch) { return ch >= '0' && ch <= '9'; });
    if (!d.c.check(digits && entry.substr(10) == " 00000 n \r",
                   "bad xref entry " + std::to_string(k))) {
      return done();
    }
    d.offsets[k] = std::stoull(std::string(entry.substr(0, 10)));
    const std::string opener = std::to_string(k) + " 0 obj\r";
    if (!d.c.check(d.offsets[k] < xrefat && bytes.compare(d.offsets[k], opener.size(), opener) == 0,
                   "xref entry " + std::to_string(k) + " does not point at its object")) {
      return done();
    }
  }
  result.objects = static_cast<int64_t>(count) - 1;
  const std::string trailer = "trailer\r<<\r/Size " + std::to_string(count) +
                              "\r/Root 2 0 R\r/Info 1 0 R\r>>\rstartxref\r" + std::to_string(xref) +
                              "\r%%EOF\r";
  if (!d.c.check(bytes.compare(first + count * 20, std::string::npos, trailer) == 0,
                 "bad trailer")) {
    return done();
  }
  readdocument(d, xrefat, result);
  return done();
}
