/*
 * Writes the objects and dictionary entries that an archival PDF has beyond its pages.
 * putarchivalobjects() must run first: it draws object numbers from s.progress.objcount and leaves
 * those of the profile and the metadata in s.info, where putarchivalcatalog() reads them.
 * putdocumentid() hashes the offsets in s.progress.objpos, so it covers just the objects recorded
 * by then. Errors go through fail() and are seen in s.failed, which is tested after steps that
 * return nothing.
 */
#include "pdf/pdfa_objects.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cstring>
#include <vector>

#include "layout/text_flow.h"
#include "output/output_sink.h"
#include "pdf/font_objects.h"
#include "pdf/pdf_objects.h"
#include "pdf/pdf_strings.h"
#include "version.h"

namespace {

// The sRGB profile of the icc-profiles-free package, else colord's.
constexpr std::array<const char*, 2> kProfiles = {"/usr/share/color/icc/sRGB.icc",
                                                  "/usr/share/color/icc/colord/sRGB.icc"};

// Windows-1252's characters from 0x80 to 0x9F; 0 where it has none.
constexpr std::array<uint16_t, 32> kHighControls = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// The codes covered by /Widths, the font subset and the ToUnicode map. /Widths is read by position
// from /FirstChar, so these limits and its loop must agree.
constexpr int kFirstCode = 32;
constexpr int kLastCode = 255;

// The Unicode character of a Windows-1252 code, or 0 for the six codes without one: 0x7F, 0x81,
// 0x8D, 0x8F, 0x90 and 0x9D. Code 0x80 gives 0x20AC; from 0xA0 on the code is the character.
uint32_t unicodeof(int code) {
  if (code == 0x7F) return 0;
  if (code >= 0x80 && code < 0xA0) return kHighControls[static_cast<size_t>(code - 0x80)];
  return static_cast<uint32_t>(code);
}

// Pads 7 to "07"; longer numbers stay whole. Meant for values that are not negative, so the
// callers write the sign of a time offset themselves.
std::string twodigits(int value) {
  std::string text = inttext(value);
  if (text.size() < 2) text.insert(0, 1, '0');
  return text;
}

// The local time's fields and its offset from UTC in minutes.
std::tm localfields(std::time_t when, long& offset) {
  std::tm local{};
  localtime_r(&when, &local);
  // tm_gmtoff is in seconds, positive east of UTC, and includes daylight saving time in force at
  // that moment.
  offset = local.tm_gmtoff / 60;
  return local;
}

// Bytes from 0x80 up pass unchanged, so the text must already be in the encoding of the packet.
std::string xmlescape(std::string_view text) {
  std::string out;
  for (const char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&apos;"; break;
      default:
        // Controls other than tab, LF and CR are not allowed in XML.
        if (static_cast<unsigned char>(c) < 0x20 && c != '\t' && c != '\n' && c != '\r') {
          out += ' ';
        } else {
          out += c;
        }
    }
  }
  return out;
}

// Appends to data, so after a failed read it may hold part of the file; putarchivalobjects()
// clears it before the next path. An empty file counts as a failure.
bool readfile(const char* path, std::string& data) {
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char block[16384];
  ssize_t got = 0;
  while ((got = read(fd, block, sizeof block)) > 0) data.append(block, static_cast<size_t>(got));
  close(fd);
  // The loop ends with 0 at the end of the file and with -1 on a read error.
  return got == 0 && !data.empty();
}

// Writes a whole stream object under a number the caller has taken. Each of the entries becomes
// one line of the dictionary.
void putstream(PdfWriterState& s, int64_t number, std::string_view data, bool compress,
               std::initializer_list<std::string_view> entries) {
  std::string compressed;
  // Compression comes before openobject(), so that its failure leaves no half-written object
  // behind.
  if (compress && !s.fonts.services->deflatebytes(s.fonts.library, data, compressed)) {
    fail(s, "Cannot compress a stream.");
    return;
  }
  const std::string_view bytes = compress ? std::string_view(compressed) : data;
  if (!openobject(s, number)) return;
  putline(s, "<<");
  // The length of the bytes as stored, after compression.
  putparts(s, {"/Length ", inttext(static_cast<int64_t>(bytes.size()))});
  if (compress) putline(s, "/Filter /FlateDecode");
  for (const std::string_view entry : entries) putline(s, entry);
  putline(s, ">>");
  putline(s, "stream");
  // PDF wants a line feed between the keyword and the data; a carriage return alone is not allowed
  // there.
  putbytes(s, "\n");
  putbytes(s, bytes);
  // This line end stands outside the data and is not counted in /Length.
  putbytes(s, "\r");
  putline(s, "endstream");
  putline(s, "endobj");
}

// Uses the low eight bits only, so a 16-bit character takes two calls, high byte first: 0x20AC
// gives "20" and "AC".
std::string hex2(unsigned value) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  return {kHex[(value >> 4) & 0xF], kHex[value & 0xF]};
}

// The ToUnicode map of the standard font's codes.
std::string simpletounicode() {
  std::string cmap =
      "/CIDInit /ProcSet findresource begin\r12 dict begin\rbegincmap\r"
      "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\r"
      "/CMapName /Adobe-Identity-UCS def\r/CMapType 2 def\r"
      "1 begincodespacerange\r<00> <FF>\rendcodespacerange\r";
  std::vector<int> codes;
  for (int code = kFirstCode; code <= kLastCode; ++code) {
    if (unicodeof(code) != 0) codes.push_back(code);
  }
  // A bfchar block may hold at most 100 entries. The 218 codes with a character make blocks of
  // 100, 100 and 18.
  for (size_t first = 0; first < codes.size(); first += 100) {
    const size_t last = std::min(codes.size(), first + 100);
    cmap += inttext(static_cast<int64_t>(last - first)) + " beginbfchar\r";
    for (size_t i = first; i < last; ++i) {
      // Code 0x80 gives the line "<80> <20AC>". Four digits are enough, as no character here lies
      // above 0xFFFF.
      const uint32_t cp = unicodeof(codes[i]);
      cmap += '<';
      cmap += hex2(static_cast<unsigned>(codes[i]));
      cmap += "> <";
      cmap += hex2(cp >> 8);
      cmap += hex2(cp);
      cmap += ">\r";
    }
    cmap += "endbfchar\r";
  }
  cmap += "endcmap\rCMapName currentdict /CMap defineresource pop\rend\rend\r";
  return cmap;
}

// /F1 as a TrueType font: the Liberation face its widths come from.
void putstandardfont(PdfWriterState& s) {
  if (!openembeddedfonts(s)) {
    fail(s, "Cannot embed the standard font: the fonts cannot be loaded.");
    return;
  }
  const FontServices& services = *s.fonts.services;
  FontFacts facts;
  // The name is looked at only once describefont() has filled facts. rfind() from position 0 tests
  // the start of the name alone, so another family is refused even if it could be loaded.
  if (!services.describefont(s.fonts.library, 0, facts) ||
      facts.postscriptname.rfind("Liberation", 0) != 0) {
    fail(s, "Cannot embed the standard font: its Liberation face is not installed.");
    return;
  }
  std::vector<uint32_t> characters;
  std::vector<int32_t> advances;
  // characters and advances run in step: entry i of both belongs to the same code. Codes without a
  // character are left out of both.
  for (int code = kFirstCode; code <= kLastCode; ++code) {
    if (unicodeof(code) == 0) continue;
    characters.push_back(unicodeof(code));
    advances.push_back((*s.metrics.glyphwidths)[static_cast<size_t>(code)]);
  }
  std::string fontfile;
  if (!services.subsetcharacters(s.fonts.library, 0, characters, advances, fontfile)) {
    fail(s, "Cannot make a subset of the font '" + facts.file + "'.");
    return;
  }
  // The list of characters as text, "32 33 34 ...", goes into the subset tag together with the
  // font name. The space keeps neighbouring numbers apart.
  std::string tagged;
  for (const uint32_t cp : characters) tagged += inttext(cp) + ' ';
  const std::string name = subsettag(facts.postscriptname, tagged) + "+" + facts.postscriptname;
  // The three numbers are taken before anything is written, since the font dictionary refers to
  // objects that follow it. The font itself has the fixed number kFontObj.
  const int64_t descriptor = ++s.progress.objcount;
  const int64_t file = ++s.progress.objcount;
  const int64_t unicodemap = ++s.progress.objcount;

  if (!openobject(s, kFontObj)) return;
  putline(s, "<<");
  putline(s, "/Type /Font");
  putline(s, "/Subtype /TrueType");
  putline(s, "/Name /F1");
  putparts(s, {"/BaseFont /", name});
  putline(s, "/Encoding /WinAnsiEncoding");
  putparts(s, {"/FirstChar ", inttext(kFirstCode)});
  putparts(s, {"/LastChar ", inttext(kLastCode)});
  putline(s, "/Widths [");
  // Unlike the subset, this list skips no code, or the widths after a gap would belong to the
  // wrong characters: 224 numbers in 14 lines of 16.
  for (int code = kFirstCode; code <= kLastCode; code += 16) {
    std::string line;
    for (int c = code; c < code + 16 && c <= kLastCode; ++c) {
      if (c > code) line += ' ';
      line += inttext((*s.metrics.glyphwidths)[static_cast<size_t>(c)]);
    }
    putline(s, line);
  }
  putline(s, "]");
  putparts(s, {"/FontDescriptor ", inttext(descriptor), " 0 R"});
  putparts(s, {"/ToUnicode ", inttext(unicodemap), " 0 R"});
  putline(s, ">>");
  putline(s, "endobj");

  if (!putfontdescriptor(s, descriptor, name, facts, false, file)) return;

  // /Length1 is the size of the font program before compression, while putstream() writes the
  // compressed size as /Length.
  const std::string length1 = "/Length1 " + inttext(static_cast<int64_t>(fontfile.size()));
  putstream(s, file, fontfile, true, {length1});
  if (s.failed) return;
  putstream(s, unicodemap, simpletounicode(), true, {});
}

}  // namespace

std::string infodate(std::time_t when) {
  long offset = 0;
  const std::tm t = localfields(when, offset);
  // tm_year counts from 1900 and tm_mon from 0.
  std::string text = "D:" + inttext(t.tm_year + 1900) + twodigits(t.tm_mon + 1) +
                     twodigits(t.tm_mday) + twodigits(t.tm_hour) + twodigits(t.tm_min) +
                     twodigits(t.tm_sec);
  text += offset < 0 ? '-' : '+';
  // The sign is already written, so the parts are taken from a positive number: -210 minutes gives
  // -03'30', where dividing the negative value would put a minus into both parts.
  const long minutes = offset < 0 ? -offset : offset;
  return text + twodigits(static_cast<int>(minutes / 60)) + "'" +
         twodigits(static_cast<int>(minutes % 60)) + "'";
}

// Takes its fields from localfields() as infodate() does, so both forms of a date name the same
// second and the same offset.
std::string xmpdate(std::time_t when) {
  long offset = 0;
  const std::tm t = localfields(when, offset);
  std::string text = inttext(t.tm_year + 1900) + "-" + twodigits(t.tm_mon + 1) + "-" +
                     twodigits(t.tm_mday) + "T" + twodigits(t.tm_hour) + ":" + twodigits(t.tm_min) +
                     ":" + twodigits(t.tm_sec);
  text += offset < 0 ? '-' : '+';
  const long minutes = offset < 0 ? -offset : offset;
  return text + twodigits(static_cast<int>(minutes / 60)) + ":" +
         twodigits(static_cast<int>(minutes % 60));
}

std::string xmppacket(const DocumentInfo& info, std::string_view producer) {
  // Made once, so that the creation and modification dates are equal.
  const std::string date = xmpdate(info.created);
  // The three bytes in begin are the UTF-8 byte-order mark, which tells a reader the packet's
  // encoding.
  std::string x = "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n";
  x += "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">\n";
  x += "<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n";
  x += "<rdf:Description rdf:about=\"\"\n";
  x += " xmlns:pdfaid=\"http://www.aiim.org/pdfa/ns/id/\"\n";
  x += " xmlns:dc=\"http://purl.org/dc/elements/1.1/\"\n";
  x += " xmlns:pdf=\"http://ns.adobe.com/pdf/1.3/\"\n";
  x += " xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\">\n";
  // Part 2 with conformance U is PDF/A-2u, which requires that text can be mapped to Unicode; the
  // ToUnicode map serves this for /F1.
  x += "<pdfaid:part>2</pdfaid:part>\n<pdfaid:conformance>U</pdfaid:conformance>\n";
  x += "<dc:format>application/pdf</dc:format>\n";
  x += "<dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\">" + xmlescape(info.title) +
       "</rdf:li></rdf:Alt></dc:title>\n";
  x += "<dc:creator><rdf:Seq><rdf:li>" + xmlescape(info.author) +
       "</rdf:li></rdf:Seq></dc:creator>\n";
  x += "<dc:description><rdf:Alt><rdf:li xml:lang=\"x-default\">" + xmlescape(info.subject) +
       "</rdf:li></rdf:Alt></dc:description>\n";
  x += "<pdf:Keywords>" + xmlescape(info.keywords) + "</pdf:Keywords>\n";
  x += "<pdf:Producer>" + xmlescape(producer) + "</pdf:Producer>\n";
  x += "<xmp:CreatorTool>" + xmlescape(info.creator) + "</xmp:CreatorTool>\n";
  x += "<xmp:CreateDate>" + date + "</xmp:CreateDate>\n";
  x += "<xmp:ModifyDate>" + date + "</xmp:ModifyDate>\n";
  x += "</rdf:Description>\n</rdf:RDF>\n</x:xmpmeta>\n<?xpacket end=\"w\"?>";
  return x;
}

void putarchivalobjects(PdfWriterState& s) {
  putstandardfont(s);
  if (s.failed) return;
  std::string profile;
  for (const char* path : kProfiles) {
    if (readfile(path, profile)) break;
    // Drops what a failed read left, so that the next profile does not follow a part of this one
    // and an empty string after the loop means that none was read.
    profile.clear();
  }
  if (profile.empty()) {
    fail(s, std::string("Cannot read the sRGB colour profile '") + kProfiles[0] + "'.");
    return;
  }
  s.info.profileobj = ++s.progress.objcount;
  // /N is the number of colour components, three for RGB.
  putstream(s, s.info.profileobj, profile, true, {"/N 3"});
  if (s.failed) return;
  s.info.metadataobj = ++s.progress.objcount;
  // Stored without compression, so that a program can find the packet by scanning the file.
  putstream(s, s.info.metadataobj, xmppacket(s.info, kProductName), false,
            {"/Type /Metadata", "/Subtype /XML"});
}

void putarchivalcatalog(PdfWriterState& s) {
  putparts(s, {"/Metadata ", inttext(s.info.metadataobj), " 0 R"});
  // The array and dictionary opened here are closed with the profile's reference below.
  putline(s, "/OutputIntents [ << /Type /OutputIntent /S /GTS_PDFA1");
  putline(s, "/OutputConditionIdentifier (sRGB IEC61966-2.1) /Info (sRGB IEC61966-2.1)");
  putparts(s, {"/DestOutputProfile ", inttext(s.info.profileobj), " 0 R >> ]"});
}

void putdocumentid(PdfWriterState& s) {
  // FNV-1a, 64 bits, twice with other starts: 16 bytes.
  std::string id;
  // Each start gives 8 bytes, so id ends up with 32 hexadecimal digits.
  for (const uint64_t start : {14695981039346656037ULL, 1099511628211ULL * 31}) {
    uint64_t hash = start;
    const auto add = [&hash](std::string_view text) {
      for (const char c : text) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 1099511628211ULL;
      }
    };
    // Starts at 1 because object 0 is no real object but the head of the free list.
    for (size_t k = 1; k < s.progress.objpos.size(); ++k) add(inttext(s.progress.objpos[k]));
    // The name of the output file counts too, so the same document under another name has another
    // ID.
    add(s.sink.outfile);
    add(infodate(s.info.created));
    for (const std::string* part :
         {&s.info.title, &s.info.author, &s.info.subject, &s.info.keywords, &s.info.creator}) {
      add(*part);
    }
    // The hash is written from its lowest byte up.
    for (int i = 0; i < 8; ++i) id += hex2(static_cast<unsigned>((hash >> (8 * i)) & 0xFF));
  }
  putparts(s, {"/ID [ <", id, "> <", id, "> ]"});
}
