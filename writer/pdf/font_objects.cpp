/*
 * Writes the embedded fonts of a document as PDF objects, then the resources object that names
 * them. For each font putfont() collects the glyphs in use, has the font services build a subset
 * and add the clusters, and writes six objects that refer to each other by numbers fixed
 * beforehand. Text uses CIDs counted from 1 in the order of font.glyphs, and the widths, the
 * Unicode map and the CID-to-glyph map all follow that order, so those lists have to stay in step.
 */
#include "pdf/font_objects.h"

#include <algorithm>
#include <array>

#include "output/output_sink.h"
#include "pdf/pdf_document.h"
#include "pdf/pdf_objects.h"
#include "pdf/pdf_strings.h"

// Turns a font name and its glyph list into six capital letters, so equal input gives an equal
// tag. The letters are the hash's lowest base-26 digits, lowest first: a hash of 27 would give
// "BBAAAA".
std::string subsettag(const std::string& fontname, const std::string& glyphs) {
  // FNV-1a, 64 bits.
  uint64_t hash = 14695981039346656037ULL;
  for (const std::string* part : {&fontname, &glyphs}) {
    for (const char c : *part) {
      hash ^= static_cast<unsigned char>(c);
      hash *= 1099511628211ULL;
    }
  }
  std::string tag;
  for (int i = 0; i < 6; ++i) {
    tag += static_cast<char>('A' + hash % 26);
    hash /= 26;
  }
  return tag;
}

namespace {

constexpr std::array<char, 16> kHex = {'0', '1', '2', '3', '4', '5', '6', '7',
                                       '8', '9', 'A', 'B', 'C', 'D', 'E', 'F'};

// Appends exactly four hex digits, so 0x1F becomes "001F"; bits above the low 16 are dropped,
// which is why callers split larger code points first.
void puthex16(std::string& text, uint32_t value) {
  for (int shift = 12; shift >= 0; shift -= 4) text += kHex[(value >> shift) & 0xF];
}

// A stream of binary data, compressed, with more entries for its
// dictionary.
void putbinarystream(PdfWriterState& s, int64_t number, std::string_view data,
                     std::initializer_list<std::string_view> entries) {
  // Compressed before the object is opened, because /Length needs the final size and a failure
  // here then leaves no half-written object.
  std::string compressed;
  if (!s.fonts.services->deflatebytes(s.fonts.library, data, compressed)) {
    fail(s, "Cannot compress a font.");
    return;
  }
  if (!openobject(s, number)) return;
  putline(s, "<<");
  putparts(s, {"/Length ", inttext(static_cast<int64_t>(compressed.size()))});
  putline(s, "/Filter /FlateDecode");
  for (std::string_view entry : entries) putline(s, entry);
  putline(s, ">>");
  putline(s, "stream");
  // putline() ended "stream" with a CR; this LF completes the CR LF that PDF wants before the
  // data. Neither it nor the CR after the data counts in /Length.
  putbytes(s, "\n");
  putbytes(s, compressed);
  putbytes(s, "\r");
  putline(s, "endstream");
  putline(s, "endobj");
}

// The CMap that maps each CID back to its text, in UTF-16BE.
std::string tounicode(const EmbeddedFont& font) {
  std::string cmap =
      "/CIDInit /ProcSet findresource begin\r12 dict begin\rbegincmap\r"
      "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\r"
      "/CMapName /Adobe-Identity-UCS def\r/CMapType 2 def\r"
      "1 begincodespacerange\r<0000> <FFFF>\rendcodespacerange\r";
  const size_t count = font.texts.size();
  // A bfchar block may hold at most 100 entries, so 250 texts become blocks of 100, 100 and 50.
  for (size_t first = 0; first < count; first += 100) {
    const size_t last = std::min(count, first + 100);
    cmap += inttext(static_cast<int64_t>(last - first));
    cmap += " beginbfchar\r";
    for (size_t i = first; i < last; ++i) {
      cmap += '<';
      // CID 0 is left for the missing glyph, so the text at index 0 belongs to CID 1.
      puthex16(cmap, static_cast<uint32_t>(i + 1));
      cmap += "> <";
      for (const char32_t c : font.texts[i]) {
        const auto cp = static_cast<uint32_t>(c);
        if (cp >= 0x10000) {
          // Above the 16-bit range a surrogate pair is written: U+1F600 less 0x10000 is 0xF600,
          // which gives D83D and DE00.
          puthex16(cmap, 0xD800 + ((cp - 0x10000) >> 10));
          puthex16(cmap, 0xDC00 + ((cp - 0x10000) & 0x3FF));
        } else {
          puthex16(cmap, cp);
        }
      }
      cmap += ">\r";
    }
    cmap += "endbfchar\r";
  }
  cmap += "endcmap\rCMapName currentdict /CMap defineresource pop\rend\rend\r";
  return cmap;
}

// Writes one font's six objects from `first` on; returns false on failure.
bool putfont(PdfWriterState& s, const EmbeddedFont& font, int64_t first) {
  const FontServices& services = *s.fonts.services;
  // The subset holds each glyph once, in the order of the font, the parts
  // of the clusters drawn as one glyph among them; those glyphs follow.
  std::vector<uint32_t> glyphs;
  // Numbers from kClusterGlyph on stand for clusters, not for glyphs of the font, so they cannot
  // be asked of the subset; the parts of the clusters are added instead.
  for (const uint32_t glyph : font.glyphs) {
    if (glyph < kClusterGlyph) glyphs.push_back(glyph);
  }
  for (const ClusterShape& cluster : font.clusters) {
    for (const ClusterPart& part : cluster.parts) glyphs.push_back(part.glyph);
  }
  // Sorted and without duplicates, as subsetglyph() needs for its binary search: 7, 3, 7 becomes
  // 3, 7, and glyph 7 is looked up in newglyphs[1]. A glyph that is not in the list must not be
  // passed to it.
  std::sort(glyphs.begin(), glyphs.end());
  glyphs.erase(std::unique(glyphs.begin(), glyphs.end()), glyphs.end());
  const auto subsetglyph = [&](std::vector<uint32_t>& newglyphs, uint32_t glyph) {
    const auto at = std::lower_bound(glyphs.begin(), glyphs.end(), glyph);
    return newglyphs[static_cast<size_t>(at - glyphs.begin())];
  };
  std::string fontfile;
  std::vector<uint32_t> newglyphs;
  FontFacts facts;
  bool made = services.describefont(s.fonts.library, font.font, facts) &&
              services.subsetfont(s.fonts.library, font.font, glyphs, fontfile, newglyphs);
  uint32_t firstcluster = 0;
  if (made && !font.clusters.empty()) {
    // A copy, since the font is const and the parts have to be renumbered from the font's glyphs
    // to the subset's before the clusters are built.
    std::vector<ClusterShape> clusters = font.clusters;
    for (ClusterShape& cluster : clusters) {
      for (ClusterPart& part : cluster.parts) part.glyph = subsetglyph(newglyphs, part.glyph);
    }
    made = services.clusterglyphs(s.fonts.library, font.font, clusters, fontfile, firstcluster);
  }
  if (!made) {
    fail(s, "Cannot make a subset of the font '" + facts.file + "'.");
    return false;
  }
  // The space after each number keeps lists apart in the hash: 1, 23 and 12, 3 would otherwise
  // both read "123".
  std::string glyphlist;
  for (const uint32_t glyph : glyphs) glyphlist += inttext(glyph) + ' ';
  const std::string name = subsettag(facts.postscriptname, glyphlist) + "+" + facts.postscriptname;
  const int64_t type0 = first;
  const int64_t cidfont = first + 1;
  const int64_t unicodemap = first + 2;
  const int64_t descriptor = first + 3;
  const int64_t file = first + 4;
  const int64_t gidmap = first + 5;

  if (!openobject(s, type0)) return false;
  putline(s, "<<");
  putline(s, "/Type /Font");
  putline(s, "/Subtype /Type0");
  putparts(s, {"/BaseFont /", name});
  putline(s, "/Encoding /Identity-H");
  putparts(s, {"/DescendantFonts [ ", inttext(cidfont), " 0 R ]"});
  putparts(s, {"/ToUnicode ", inttext(unicodemap), " 0 R"});
  putline(s, ">>");
  putline(s, "endobj");

  if (!openobject(s, cidfont)) return false;
  putline(s, "<<");
  putline(s, "/Type /Font");
  putline(s, "/Subtype /CIDFontType2");
  putparts(s, {"/BaseFont /", name});
  putline(s, "/CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >>");
  putparts(s, {"/FontDescriptor ", inttext(descriptor), " 0 R"});
  putparts(s, {"/CIDToGIDMap ", inttext(gidmap), " 0 R"});
  // The widths start at CID 1 and follow font.glyphs, sixteen to a line.
  putline(s, "/W [ 1 [");
  for (size_t i = 0; i < font.widths.size(); i += 16) {
    std::string line;
    for (size_t j = i; j < std::min(font.widths.size(), i + 16); ++j) {
      if (j > i) line += ' ';
      line += inttext(font.widths[j]);
    }
    putline(s, line);
  }
  putline(s, "] ]");
  putline(s, ">>");
  putline(s, "endobj");

  putbinarystream(s, unicodemap, tounicode(font), {});
  if (s.failed) return false;

  if (!putfontdescriptor(s, descriptor, name, facts, true, file)) return false;

  // /Length1 is the size of the font file before compression, while putbinarystream() writes the
  // compressed size as /Length.
  const std::string length1 = "/Length1 " + inttext(static_cast<int64_t>(fontfile.size()));
  putbinarystream(s, file, fontfile, {length1});
  if (s.failed) return false;

  // Two bytes per CID, from CID 0 (the subset's glyph 0) on.
  std::string map(2 * (font.glyphs.size() + 1), '\0');
  for (size_t cid = 1; cid <= font.glyphs.size(); ++cid) {
    const uint32_t drawn = font.glyphs[cid - 1];
    // A cluster keeps its distance from kClusterGlyph: with firstcluster 50, kClusterGlyph + 2
    // maps to glyph 52.
    const uint32_t glyph = drawn >= kClusterGlyph ? firstcluster + (drawn - kClusterGlyph)
                                                  : subsetglyph(newglyphs, drawn);
    // High byte first, as a CIDToGIDMap requires: glyph 300 (0x012C) for CID 1 puts 01 in byte 2
    // and 2C in byte 3.
    map[2 * cid] = static_cast<char>(glyph >> 8);
    map[2 * cid + 1] = static_cast<char>(glyph & 0xFF);
  }
  putbinarystream(s, gidmap, map, {});
  return !s.failed;
}

}  // namespace

void putembeddedfonts(PdfWriterState& s) {
  std::string fontlist = "  /Font << /F1 " + inttext(kFontObj) + " 0 R";
  for (size_t i = 0; i < s.fonts.fonts.size(); ++i) {
    // Six numbers are reserved before anything is written, so the objects can name later ones:
    // with objcount at 10 this font takes 11 to 16 and the next starts at 17.
    const int64_t first = s.progress.objcount + 1;
    s.progress.objcount += 6;
    if (!putfont(s, s.fonts.fonts[i], first)) return;
    // /F1 is the font at kFontObj, so the embedded font at index 0 is /F2. The reference goes to
    // the Type0 object, the first of the six.
    fontlist += " /F" + inttext(static_cast<int64_t>(i) + 2) + " " + inttext(first) + " 0 R";
  }
  fontlist += " >>";
  // Written after the fonts because its list needs their object numbers; its own number was set
  // beforehand in s.fonts.resourcesobj.
  if (!openobject(s, s.fonts.resourcesobj)) return;
  putline(s, "<<");
  putline(s, fontlist);
  puttotalresource(s);
  putline(s, "  /ProcSet [ /PDF /Text ]");
  putline(s, ">>");
  putline(s, "endobj");
}

bool putfontdescriptor(PdfWriterState& s, int64_t descriptor, const std::string& name,
                       const FontFacts& facts, bool symbolic, int64_t file) {
  if (!openobject(s, descriptor)) return false;
  putline(s, "<<");
  putline(s, "/Type /FontDescriptor");
  putparts(s, {"/FontName /", name});
  // Symbolic (4): the glyphs are reached by CID, not by a standard
  // encoding; nonsymbolic (32): the characters are Windows-1252's, reached
  // by name.
  const int flags = (symbolic ? 4 : 32) | (facts.fixedpitch ? 1 : 0) | (facts.serif ? 2 : 0);
  putparts(s, {"/Flags ", inttext(flags)});
  putparts(s, {"/FontBBox [ ", inttext(facts.bbox[0]), " ", inttext(facts.bbox[1]), " ",
               inttext(facts.bbox[2]), " ", inttext(facts.bbox[3]), " ]"});
  putparts(s, {"/ItalicAngle ", inttext(facts.italicangle)});
  putparts(s, {"/Ascent ", inttext(facts.ascent)});
  putparts(s, {"/Descent ", inttext(facts.descent)});
  putparts(s, {"/CapHeight ", inttext(facts.capheight)});
  putline(s, "/StemV 80");
  putparts(s, {"/FontFile2 ", inttext(file), " 0 R"});
  putline(s, ">>");
  putline(s, "endobj");
  return true;
}
