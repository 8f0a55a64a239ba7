/*
 * Finds web and mail addresses in a line of text and turns the glyphs that draw them into link
 * rectangles on the open page. LinkScan carries all the state: startlinkline resets it for a line,
 * then startlinkpiece, for each piece in order, drops the addresses behind the piece and has
 * findaddresses search ahead. Glyphs told through linkglyph gather into one open run, which
 * closerun turns into a PageLink with its URI from addressuri. Runs name addresses by index into
 * `found`, so endlinkpiece must close the last one before the next startlinkpiece changes that
 * list.
 */
#include "layout/link_addresses.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#include "core/character_sets.h"

namespace {

// Setting bit 0x20 folds capitals onto small letters, so one range serves both: 'A' (0x41) becomes
// 'a' (0x61). Bytes above 0x7F stay above it and give false, so an accented letter before a scheme
// does not hide the address.
bool asciialphanumeric(unsigned char c) {
  const unsigned char lower = c | 0x20;
  return (c >= '0' && c <= '9') || (lower >= 'a' && lower <= 'z');
}

// How a byte of an address counts: 0 an ordinary byte, 1 a stop, 2 to 7
// the brackets "([{" and ")]}"; bytes above 0x7F are looked at apart.
constexpr std::array<uint8_t, 256> kAddressBytes = [] {
  std::array<uint8_t, 256> table{};
  for (size_t c = 0; c <= 0x20; ++c) table[c] = 1;
  for (const char c : {'\x7F', '<', '>', '"', '\''}) table[static_cast<unsigned char>(c)] = 1;
  table['('] = 2;
  table['['] = 3;
  table['{'] = 4;
  table[')'] = 5;
  table[']'] = 6;
  table['}'] = 7;
  return table;
}();

// The same set as the entries of value 1 in kAddressBytes; the two must change together. The table
// serves the scan's inner loop, this function the two character tests below.
bool stopsascii(unsigned char c) {
  return c <= 0x20 || c == 0x7F || c == '<' || c == '>' || c == '"' || c == '\'';
}

// Quotation marks, guillemets and the no-break space of Windows-1252.
bool stops1252(unsigned char c) {
  switch (c) {
    case 0x82:
    case 0x84:
    case 0x8B:
    case 0x91:
    case 0x92:
    case 0x93:
    case 0x94:
    case 0x9B:
    case 0xA0:
    case 0xAB:
    case 0xBB: return true;
    default: return stopsascii(c);
  }
}

// Spaces, quotation marks, CJK punctuation and brackets, and their
// full-width forms.
bool stopscharacter(int32_t cp) {
  // A negative value is no character, so it ends the address.
  if (cp < 0) return true;
  if (cp < 0x80) return stopsascii(static_cast<unsigned char>(cp));
  // The gaps between the full-width ranges leave out digits and letters (0xFF10 to 0xFF19, 0xFF21
  // to 0xFF3A, 0xFF41 to 0xFF5A), which therefore stay part of an address.
  return cp == 0x85 || cp == 0xA0 || cp == 0xAB || cp == 0xBB || cp == 0x1680 ||
         (cp >= 0x2000 && cp <= 0x200B) || (cp >= 0x2018 && cp <= 0x201F) || cp == 0x2028 ||
         cp == 0x2029 || cp == 0x202F || cp == 0x2039 || cp == 0x203A || cp == 0x205F ||
         (cp >= 0x3000 && cp <= 0x303F) || cp == 0xFEFF || (cp >= 0xFF01 && cp <= 0xFF0F) ||
         (cp >= 0xFF1A && cp <= 0xFF20) || (cp >= 0xFF3B && cp <= 0xFF40) ||
         (cp >= 0xFF5B && cp <= 0xFF65);
}

// Punctuation that ends a sentence or a clause rather than an address.
bool trailingpunctuation(int32_t cp) {
  switch (cp) {
    case '.':
    case ',':
    case ';':
    case ':':
    case '!':
    case '?':
    // Arabic comma, semicolon, question mark and full stop, then the ellipsis. Escaped text
    // reaches the ellipsis too, since trimaddress maps byte 0x85 to 0x2026 before asking.
    case 0x060C:
    case 0x061B:
    case 0x061F:
    case 0x06D4:
    case 0x2026: return true;
    default: return false;
  }
}

// The characters of Windows-1252's bytes 0x80 to 0x9F; a byte it leaves
// undefined stands for itself.
constexpr uint16_t kWindows1252High[32] = {
    0x20AC, 0x81,   0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x8D,   0x017D, 0x8F,   0x90,   0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x9D,   0x017E, 0x0178};

uint32_t windows1252character(unsigned char byte) {
  // From 0xA0 on, Windows-1252 bytes equal their code points, so only 32 of them need the table.
  return byte >= 0x80 && byte < 0xA0 ? kWindows1252High[byte - 0x80] : byte;
}

// Whether an ASCII byte may stand as it is in a URI.
bool uribyte(unsigned char c) {
  // '%' passes, so an escape already in the address, such as "%20", is kept and not encoded a
  // second time.
  if (c <= 0x20 || c >= 0x7F) return false;
  switch (c) {
    case '"':
    case '<':
    case '>':
    case '\\':
    case '^':
    case '`':
    case '{':
    case '|':
    case '}': return false;
    default: return true;
  }
}

// The end of the address that begins at `start` with a scheme `scheme`
// bytes long, before `stop`, its trailing punctuation and unopened closing
// brackets left out.
size_t trimaddress(const LinkScan& scan, size_t start, size_t scheme, size_t end,
                   const int64_t (&balance)[3]) {
  const std::string_view text = scan.text;
  int64_t open[3] = {balance[0], balance[1], balance[2]};
  while (end > start + scheme) {
    size_t last = end - 1;
    int32_t cp = static_cast<unsigned char>(text[last]);
    if (scan.escaped) {
      if (cp == '\\') break;  // the second of an escaped backslash
      // A bracket is written with a backslash before it; both bytes must go together, or the
      // address would end in half an escape.
      if (cp == '(' || cp == ')') last -= 1;
      cp = static_cast<int32_t>(windows1252character(static_cast<unsigned char>(cp)));
    } else if (cp >= 0x80) {
      while (last > start && (static_cast<unsigned char>(text[last]) & 0xC0) == 0x80) --last;
      // decodeutf8 moves the position it is given, so it gets a copy: `last` must stay at the
      // character's first byte, where the address is cut.
      size_t at = last;
      cp = decodeutf8(text, at);
    }
    const int kind = cp == ')' ? 0 : cp == ']' ? 1 : cp == '}' ? 2 : -1;
    if (trailingpunctuation(cp)) {
      end = last;
    } else if (kind >= 0 && open[kind] < 0) {
      open[kind] += 1;
      end = last;
    } else {
      break;
    }
  }
  return end;
}

}  // namespace

void startlinkline(LinkScan& scan, std::string_view text, bool escaped) {
  // Only a view is kept, so the text must stay in place until the line's last piece is ended.
  scan.text = text;
  scan.escaped = escaped;
  scan.scanned = 0;
  scan.floor = 0;
  scan.none = text.empty() || std::memchr(text.data(), ':', text.size()) == nullptr;
  scan.found.clear();
  scan.run = -1;
}

namespace {

// A scheme whose colon is at a given place: where it begins, and how long
// it is with the slashes after it.
struct Scheme {
  size_t start = 0;
  size_t length = 0;  // 0: no scheme
};

Scheme schemeat(std::string_view text, size_t colon) {
  static constexpr std::string_view kSchemes[] = {"https://", "http://", "mailto:"};
  for (const std::string_view scheme : kSchemes) {
    const size_t letters = scheme.find(':');
    // The first test keeps the subtraction in the second from wrapping below zero; the second
    // keeps the comparison inside the text.
    if (colon < letters || text.size() - (colon - letters) < scheme.size()) continue;
    const size_t start = colon - letters;
    bool same = true;
    for (size_t i = 0; i < scheme.size() && same; ++i) {
      char c = text[start + i];
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + ('a' - 'A'));
      same = c == scheme[i];
    }
    if (same) return {start, scheme.size()};
  }
  return {};
}

// The longest scheme's letters before its colon.
constexpr size_t kLongestScheme = 6;

}  // namespace

void findaddresses(LinkScan& scan, size_t upto) {
  const std::string_view text = scan.text;
  // Every address holds a colon after its scheme: the line is searched
  // for colons, which prose seldom holds.
  const size_t limit = std::min(text.size(), upto + kLongestScheme);
  size_t pos = scan.scanned;
  while (pos < limit) {
    const void* found = std::memchr(text.data() + pos, ':', limit - pos);
    if (found == nullptr) {
      pos = limit;
      break;
    }
    const auto colon = static_cast<size_t>(static_cast<const char*>(found) - text.data());
    const Scheme scheme = schemeat(text, colon);
    const size_t start = scheme.start;
    if (scheme.length == 0 || start < scan.floor ||
        (start > 0 && asciialphanumeric(static_cast<unsigned char>(text[start - 1])))) {
      pos = colon + 1;
      continue;
    }
    if (start >= upto) {
      pos = colon;  // found again with the piece it begins on
      break;
    }
    // The address runs to its stop; brackets are counted, openers up.
    int64_t balance[3] = {0, 0, 0};
    const size_t schemelength = scheme.length;
    size_t end = start + schemelength;
    // Runs to the end of the line, not to `upto`, so an address split over several pieces is found
    // whole and each of its links gets the full URI.
    while (end < text.size()) {
      auto b = static_cast<unsigned char>(text[end]);
      size_t unit = 1;
      // An escaped pair is stepped over as one unit and judged by its second byte, so an escaped
      // bracket still counts as a bracket.
      if (scan.escaped && b == '\\' && end + 1 < text.size()) {
        unit = 2;
        b = static_cast<unsigned char>(text[end + 1]);
      }
      if (b < 0x80) {
        const uint8_t kind = kAddressBytes[b];
        if (kind == 1) break;
        // Openers 2 to 4 and closers 5 to 7 share a slot by kind: '[' (3) and ']' (6) both give 1.
        // Past the length limit the address will be dropped, so counting stops.
        if (kind >= 2 && end - start <= kLongestAddress)
          balance[(kind - 2) % 3] += kind < 5 ? 1 : -1;
      } else if (scan.escaped) {
        if (stops1252(b)) break;
      } else {
        size_t next = end;
        if (stopscharacter(decodeutf8(text, next))) break;
        unit = next - end;
      }
      end += unit;
    }
    const size_t stop = end;
    if (end - start <= kLongestAddress) {
      end = trimaddress(scan, start, schemelength, end, balance);
      if (end > start + schemelength) scan.found.push_back({start, end});
    }
    // The untrimmed stop is used even for an address that was dropped, so its tail is not searched
    // again. Later addresses start no earlier, which keeps `found` sorted and without overlaps, as
    // the binary search in linkglyph requires.
    scan.floor = stop;
    pos = stop;
  }
  scan.scanned = std::max(scan.scanned, pos);
}

bool startlinkpiece(const PdfWriterState& s, LinkScan& scan, FoundAddress piece, LinePlace place,
                    const LineExtent& extent, double scale) {
  std::vector<FoundAddress>& found = scan.found;
  size_t behind = 0;
  while (behind < found.size() && found[behind].end <= piece.start) ++behind;
  // Erasing shifts the indexes of the addresses that remain, so a run number from the piece before
  // would no longer fit; `run` is reset below.
  found.erase(found.begin(), found.begin() + static_cast<std::ptrdiff_t>(behind));
  findaddresses(scan, piece.end);
  scan.x = place.x;
  scan.baseline = place.baseline;
  scan.extent = extent;
  scan.fontsize = s.metrics.fontsize.tenthousandths;
  scan.scale = scale;
  scan.run = -1;
  return !found.empty() && found.front().start < piece.end;
}

namespace {

// The open run becomes a link on the open page.
void closerun(PdfWriterState& s, LinkScan& scan) {
  if (scan.run < 0) return;
  const FoundAddress address = scan.found[static_cast<size_t>(scan.run)];
  // Cleared before the width test, so a run without width is closed too, and closing twice adds no
  // second link.
  scan.run = -1;
  if (scan.right <= scan.left) return;
  // Turns thousandths of the font size into ten-thousandths of a point: at 12 points `fontsize` is
  // 120000 and the unit 120, so an edge at 500 lies 60000, or 6 points, from the line's start. The
  // horizontal scale applies to x alone.
  const double unit = static_cast<double>(scan.fontsize) / 1000;
  PageLink link;
  link.x0 = scan.x + std::llround(static_cast<double>(scan.left) * unit * scan.scale);
  link.x1 = scan.x + std::llround(static_cast<double>(scan.right) * unit * scan.scale);
  link.y0 = scan.baseline + scan.extent.bottom * scan.fontsize / 1000;
  link.y1 = scan.baseline + scan.extent.top * scan.fontsize / 1000;
  addressuri(scan.text, address.start, address.end, scan.escaped, link.uri);
  s.links.open.push_back(std::move(link));
}

}  // namespace

void linkglyph(PdfWriterState& s, LinkScan& scan, size_t start, GlyphSpan span) {
  const std::vector<FoundAddress>& found = scan.found;
  // Finds the first address that starts after this byte; the one before it is the only one that
  // can hold the byte, and does if its end lies beyond.
  auto after = std::upper_bound(found.begin(), found.end(), start,
                                [](size_t at, const FoundAddress& a) { return at < a.start; });
  int64_t address = -1;
  if (after != found.begin() && start < (after - 1)->end) address = after - found.begin() - 1;
  // The edges must meet exactly. A gap, or a glyph of other text between, starts a new run, so one
  // address may give several links on a piece.
  if (address >= 0 && address == scan.run && span.left == scan.right) {
    scan.right = span.right;
    return;
  }
  closerun(s, scan);
  if (address < 0) return;
  scan.run = address;
  scan.left = span.left;
  scan.right = span.right;
}

void endlinkpiece(PdfWriterState& s, LinkScan& scan) { closerun(s, scan); }

void linkrun(PdfWriterState& s, LinkScan& scan, size_t address, GlyphSpan span) {
  // Closes a run left open by linkglyph before its edges are overwritten.
  closerun(s, scan);
  scan.run = static_cast<int64_t>(address);
  scan.left = span.left;
  scan.right = span.right;
  closerun(s, scan);
}

void addressuri(std::string_view text, size_t start, size_t end, bool escaped, std::string& uri) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  uri.clear();
  // A lower bound: each encoded byte takes three characters.
  uri.reserve(end - start);
  const auto encoded = [&uri](unsigned char b) {
    const char bytes[3] = {'%', kHex[b >> 4], kHex[b & 0xF]};
    uri.append(bytes, 3);
  };
  for (size_t pos = start; pos < end; ++pos) {
    auto b = static_cast<unsigned char>(text[pos]);
    if (escaped && b == '\\' && pos + 1 < end) b = static_cast<unsigned char>(text[++pos]);
    if (uribyte(b)) {
      uri += static_cast<char>(b);
    } else if (escaped && b >= 0x80) {
      char utf8[4];
      const uint32_t cp = windows1252character(b);
      size_t count = 0;
      // Code points here are at least 0x80 and at most 0x2122, so two or three UTF-8 bytes are
      // enough: 0xE9 becomes "%C3%A9", and 0x80, the euro sign, "%E2%82%AC".
      if (cp < 0x800) {
        utf8[count++] = static_cast<char>(0xC0 | (cp >> 6));
      } else {
        utf8[count++] = static_cast<char>(0xE0 | (cp >> 12));
        utf8[count++] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      }
      utf8[count++] = static_cast<char>(0x80 | (cp & 0x3F));
      for (size_t i = 0; i < count; ++i) encoded(static_cast<unsigned char>(utf8[i]));
    } else {
      // Bytes of UTF-8 text above 0x7F come here as they are, already in the encoding a URI needs.
      encoded(b);
    }
  }
}
