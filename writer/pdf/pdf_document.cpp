#include "pdf/pdf_document.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <ctime>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

#include "core/character_sets.h"
#include "output/output_sink.h"
#include "pdf/font_objects.h"
#include "pdf/link_annotations.h"
#include "pdf/page_content.h"
#include "pdf/pdf_strings.h"
#include "pdf/pdfa_objects.h"
#include "pdf/structure_tree.h"
#include "version.h"

std::string creationdate() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  const int fields[6] = {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                         local.tm_hour,        local.tm_min,     local.tm_sec};
  std::string text = "D:";
  for (int i = 0; i < 6; ++i) {
    std::string digits = inttext(fields[i]);
    const size_t width = i == 0 ? 4 : 2;
    if (digits.size() < width) text.append(width - digits.size(), '0');
    text += digits;
  }
  return text;
}

namespace {

void putentry(PdfWriterState& s, int64_t offset) {
  char entry[21] = "0000000000 00000 n ";
  for (int i = 9; i >= 0; --i) {
    entry[i] = static_cast<char>('0' + offset % 10);
    offset /= 10;
  }
  putline(s, std::string_view(entry, 19));
}

// The width of Windows-1252 text in the standard font, in points.
double standardwidth(const PdfWriterState& s, std::string_view text) {
  int64_t thousandths = 0;
  for (const char c : text) thousandths += (*s.metrics.glyphwidths)[static_cast<unsigned char>(c)];
  return static_cast<double>(thousandths) * Fixed4ToDouble(s.metrics.fontsize) / 1000;
}

// The page count's form: N in the standard font at the text's size, its
// origin on the baseline.
void puttotalform(PdfWriterState& s) {
  const std::string total = inttext(s.progress.pagecount);
  const std::string content =
      "BT\r/F1 " + fixedtext(s.metrics.fontsize) + " Tf\r(" + total + ") Tj\rET\r";
  const auto size = static_cast<int64_t>(std::ceil(Fixed4ToDouble(s.metrics.fontsize)));
  const auto width = static_cast<int64_t>(std::ceil(standardwidth(s, total)));
  if (!openobject(s, s.progress.totalform)) return;
  putline(s, "<<");
  putline(s, "/Type /XObject");
  putline(s, "/Subtype /Form");
  putparts(s, {"/BBox [ 0 -", inttext(size), " ", inttext(width), " ", inttext(size), " ]"});
  putparts(s, {"/Resources << /Font << /F1 ", inttext(kFontObj), " 0 R >> >>"});
  putparts(s, {"/Length ", inttext(static_cast<int64_t>(content.size()))});
  putline(s, ">>");
  putline(s, "stream");
  putbytes(s, "\n");
  putbytes(s, content);
  putline(s, "endstream");
  putline(s, "endobj");
}

// A combined document's bookmarks: the outline's root, then one item per
// input, in order, each opening its input's first page whole. Returns the
// root's object number, 0 when there are none.
int64_t putoutline(PdfWriterState& s) {
  const std::vector<OutlineEntry>& entries = s.progress.outline;
  if (entries.empty()) return 0;
  const int64_t root = ++s.progress.objcount;
  const int64_t first = root + 1;
  const auto count = static_cast<int64_t>(entries.size());
  const int64_t last = root + count;
  s.progress.objcount = last;
  if (!openobject(s, root)) return 0;
  putline(s, "<<");
  putline(s, "/Type /Outlines");
  putparts(s, {"/First ", inttext(first), " 0 R"});
  putparts(s, {"/Last ", inttext(last), " 0 R"});
  putparts(s, {"/Count ", inttext(count)});
  putline(s, ">>");
  putline(s, "endobj");
  for (int64_t k = 0; k < count; ++k) {
    const OutlineEntry& entry = entries[static_cast<size_t>(k)];
    const int64_t item = first + k;
    if (!openobject(s, item)) return 0;
    putline(s, "<<");
    putparts(s, {"/Title ", pdfstring(entry.title)});
    putparts(s, {"/Parent ", inttext(root), " 0 R"});
    if (item > first) putparts(s, {"/Prev ", inttext(item - 1), " 0 R"});
    if (item < last) putparts(s, {"/Next ", inttext(item + 1), " 0 R"});
    putparts(s, {"/Dest [ ", inttext(s.progress.pageobj[static_cast<size_t>(entry.page)]),
                 " 0 R /Fit ]"});
    putline(s, ">>");
    putline(s, "endobj");
  }
  return root;
}

}  // namespace

void startpdf(PdfWriterState& s) {
  putline(s, s.info.archival || s.tagged.on ? "%PDF-1.7" : "%PDF-1.2");
  putline(s, "%\xE2\xE3\xCF\xD3");
}

void putobjects(PdfWriterState& s) {
  s.info.created = std::time(nullptr);
  const std::string date = s.info.archival ? infodate(s.info.created) : creationdate();
  if (!openobject(s, kInfoObj)) return;
  putline(s, "<<");
  putparts(s, {"/Author ", pdfstring(s.info.author)});
  putparts(s, {"/CreationDate (", date, ")"});
  if (s.info.archival) putparts(s, {"/ModDate (", date, ")"});
  putparts(s, {"/Creator ", pdfstring(s.info.creator)});
  putparts(s, {"/Producer (", kProductName, ")"});
  putparts(s, {"/Title ", pdfstring(s.info.title)});
  putparts(s, {"/Subject ", pdfstring(s.info.subject)});
  putparts(s, {"/Keywords ", pdfstring(s.info.keywords)});
  putline(s, ">>");
  putline(s, "endobj");

  // The catalog and the page tree root are written last, by endpdf; so is
  // the font of an archival document, embedded.
  if (!s.info.archival) {
    if (!openobject(s, kFontObj)) return;
    putline(s, "<<");
    putline(s, "/Type /Font");
    putline(s, "/Subtype /Type1");
    putline(s, "/Name /F1");
    putparts(s, {"/Encoding ", inttext(kEncodingObj), " 0 R"});
    putparts(s, {"/BaseFont /", pdfname(s.metrics.fontname)});
    putline(s, ">>");
    putline(s, "endobj");
  }

  if (!openobject(s, kEncodingObj)) return;
  putline(s, "<<");
  putline(s, "/Type /Encoding");
  putline(s, "/BaseEncoding /WinAnsiEncoding");
  putline(s, ">>");
  putline(s, "endobj");

  if (!openobject(s, kResourcesObj)) return;
  putline(s, "<<");
  putparts(s, {"  /Font << /F1 ", inttext(kFontObj), " 0 R >>"});
  // The page count's form takes the next number; it is written last.
  if (s.progress.showtotal || s.header.on) s.progress.totalform = kFixedObjects + 1;
  puttotalresource(s);
  putline(s, "  /ProcSet [ /PDF /Text ]");
  putline(s, ">>");
  putline(s, "endobj");
  s.progress.objcount = kFixedObjects + (s.progress.totalform != 0 ? 1 : 0);
  if (s.tagged.on) startstructure(s);
}

void puttotalresource(PdfWriterState& s) {
  if (s.progress.totalform == 0) return;
  putparts(s, {"  /XObject << /Total ", inttext(s.progress.totalform), " 0 R >>"});
}

void startpage(PdfWriterState& s) {
  s.progress.pagecount += 1;
  if (s.tagged.on) startpagestructure(s);
  s.page.content.clear();
  s.page.embeddedfonts = false;
  putcontent(s, {"BT"});
  putcontent(s, {"/F1 ", fixedtext(s.metrics.fontsize), " Tf"});
  putcontent(s, {"1 0 0 1 ", inttext(columnx(s.metrics, 0, false)), " ",
                 inttext(s.metrics.pageheight - s.metrics.texttop), " Tm"});
  putcontent(s, {fixedtext(s.metrics.leading), " TL"});
}

void putpagefooter(PdfWriterState& s) {
  putcontent(s,
             {"1 0 0 1 ", doubletext(s.metrics.footerx), " ", inttext(s.metrics.footery), " Tm"});
  const std::string number = inttext(s.progress.pagecount);
  beginartifact(s, "Footer");
  if (!s.progress.showtotal) {
    putcontent(s, {"(", number, ") Tj"});
  } else {
    putcontent(s, {"(", number, " of ) Tj"});
  }
  endartifact(s);
  putcontent(s, {"/F1 ", fixedtext(s.metrics.fontsize), " Tf"});
}

namespace {

// The header's baseline: a leading below where the text would begin
// without it.
double headerbaseline(const PageMetrics& m) {
  return static_cast<double>(m.pageheight - m.texttop + m.header) - Fixed4ToDouble(m.leading);
}

// Where the header's "Page n of N" begins: as far left of the text area's
// right edge as such a text of four digits each (or as many as n has)
// reaches, so that it stays in place from page to page.
double headerpagex(const PdfWriterState& s) {
  const PageMetrics& m = s.metrics;
  const size_t digits = std::max<size_t>(4, inttext(s.progress.pagecount).size());
  const std::string widest = "Page " + std::string(digits, '0') + " of " + std::string(digits, '0');
  return 2 * m.footerx - static_cast<double>(m.left) - standardwidth(s, widest);
}

}  // namespace

double headerright(const PdfWriterState& s) { return headerpagex(s); }

void putheaderpage(PdfWriterState& s) {
  const PageMetrics& m = s.metrics;
  const double x = headerpagex(s);
  const double y = headerbaseline(m);
  const std::string of = "Page " + inttext(s.progress.pagecount) + " of ";
  putcontent(s, {"1 0 0 1 ", doubletext(x), " ", doubletext(y), " Tm"});
  putcontent(s, {"(", of, ") Tj"});
  // N right after it, so that readers copy them as one; the form is drawn
  // outside the text object, which goes on for the foot.
  endartifact(s);
  putcontent(s, {"ET"});
  beginartifact(s, "Header");
  putcontent(s, {"q"});
  putcontent(s, {"1 0 0 1 ", doubletext(x + standardwidth(s, of)), " ", doubletext(y), " cm"});
  putcontent(s, {"/Total Do"});
  putcontent(s, {"Q"});
  // A thin rule across the text area, half a leading under the baseline.
  const std::string rule = doubletext(y - Fixed4ToDouble(m.leading) / 2);
  putcontent(s, {"q 0.5 w ", inttext(m.left), " ", rule, " m ",
                 doubletext(2 * m.footerx - static_cast<double>(m.left)), " ", rule, " l S Q"});
  endartifact(s);
  putcontent(s, {"BT"});
  putcontent(s, {"/F1 ", fixedtext(m.fontsize), " Tf"});
}

void putpagetotal(PdfWriterState& s) {
  if (!s.progress.showtotal) return;
  // A form is drawn outside the text object: N goes on where "n of " ends,
  // so the number's left edge stays where a page number alone begins.
  const std::string of = inttext(s.progress.pagecount) + " of ";
  beginartifact(s, "Footer");
  putcontent(s, {"q"});
  putcontent(s, {"1 0 0 1 ", doubletext(s.metrics.footerx + standardwidth(s, of)), " ",
                 inttext(s.metrics.footery), " cm"});
  putcontent(s, {"/Total Do"});
  putcontent(s, {"Q"});
  endartifact(s);
}

namespace {

// Writes a complete page: its page object, its content stream, the
// stream's length and its links.
void writepage(PdfWriterState& s, int64_t number, bool embedded, std::string_view stream,
               std::vector<PageLink>& links) {
  if (embedded && s.fonts.resourcesobj == 0) s.fonts.resourcesobj = ++s.progress.objcount;
  // A tagged document numbered its page when the page began.
  int64_t page = reservedpage(s, number);
  if (page == 0) page = ++s.progress.objcount;
  if (!openobject(s, page)) return;
  if (s.progress.pageobj.size() <= static_cast<size_t>(number)) {
    s.progress.pageobj.resize(static_cast<size_t>(number) + 1);
  }
  s.progress.pageobj[static_cast<size_t>(number)] = page;
  putline(s, "<<");
  putline(s, "/Type /Page");
  putparts(s, {"/Parent ", inttext(kPagesObj), " 0 R"});
  putparts(s, {"/Resources ", inttext(embedded ? s.fonts.resourcesobj : kResourcesObj), " 0 R"});
  s.progress.objcount += 1;
  const int64_t contents = s.progress.objcount;
  putparts(s, {"/Contents ", inttext(contents), " 0 R"});
  putannotsentry(s, links, contents + 2);
  putparts(s, {"/Rotate ", inttext(s.metrics.rotation)});
  putpagestructure(s, number);
  putline(s, ">>");
  putline(s, "endobj");

  if (!openobject(s, contents)) return;
  putline(s, "<<");
  putparts(s, {"/Length ", inttext(contents + 1), " 0 R"});
  if (embedded) putline(s, "/Filter /FlateDecode");
  putline(s, ">>");
  putline(s, "stream");
  // A stream's data begins after "stream" and CR LF.
  putbytes(s, "\n");
  const int64_t streamstart = s.sink.bytecount;
  putbytes(s, stream);
  const int64_t streamend = s.sink.bytecount;
  if (embedded) putbytes(s, "\r");
  putline(s, "endstream");
  putline(s, "endobj");
  s.progress.objcount += 1;
  const int64_t length = s.progress.objcount;
  if (!openobject(s, length)) return;
  putline(s, inttext(streamend - streamstart));
  putline(s, "endobj");
  if (links.empty()) return;
  const int64_t first = s.progress.objcount + 1;
  s.progress.objcount += static_cast<int64_t>(links.size());
  putlinkannotations(s, links, first);
  links.clear();
}

// Compresses a kept-back page's stream; on the compressing thread, where
// nothing may be thrown.
void compresspage(PageCompression& c) {
  c.out.clear();
  c.nomemory = false;
  try {
    c.ok = c.services->deflatebytes(c.library, c.in, c.out);
  } catch (const std::bad_alloc&) {
    c.ok = false;
    c.nomemory = true;
  }
}

// The compressing thread: each page queued, until told to stop.
void compressqueued(PageCompression* c) {
  std::unique_lock<std::mutex> hold(c->lock);
  for (;;) {
    c->wake.wait(hold, [c] { return c->stop || c->queued; });
    if (c->stop) return;
    hold.unlock();
    compresspage(*c);
    hold.lock();
    c->queued = false;
    c->wake.notify_all();
  }
}

// Hands the kept-back page to the compressing thread, started with the
// first page; false when no thread can be had.
bool compressaside(PageCompression& c) {
  if (!c.worker.joinable()) {
    try {
      c.worker = std::thread(compressqueued, &c);
    } catch (const std::system_error&) {
      return false;
    }
  }
  {
    const std::lock_guard<std::mutex> hold(c.lock);
    c.queued = true;
  }
  c.wake.notify_all();
  return true;
}

// Writes the page kept back while it was compressed, if any, once its
// compression is done.
void putkeptpage(PdfWriterState& s) {
  PageCompression& c = s.fonts.compression;
  if (c.page == 0) return;
  {
    std::unique_lock<std::mutex> hold(c.lock);
    c.wake.wait(hold, [&c] { return !c.queued; });
  }
  const int64_t number = c.page;
  c.page = 0;
  if (c.nomemory) throw std::bad_alloc();
  if (!c.ok) {
    fail(s, "Cannot compress page " + inttext(number) + ".");
    return;
  }
  writepage(s, number, true, c.out, s.links.kept);
}

}  // namespace

void endpage(PdfWriterState& s) {
  putcontent(s, {"ET"});
  putpagetotal(s);
  // The page before, compressed while this one was laid out, goes first.
  putkeptpage(s);
  if (s.failed) return;
  endpagestructure(s);
  if (s.failed) return;
  if (!s.page.embeddedfonts) {
    writepage(s, s.progress.pagecount, false, s.page.content, s.links.open);
    return;
  }
  // A page that draws with an embedded font has resources of its own, and
  // its stream is compressed: it holds binary strings anyway. It is kept
  // back and compressed on another thread while the next page is laid out,
  // or here when no thread can be had.
  PageCompression& c = s.fonts.compression;
  c.page = s.progress.pagecount;
  c.in.swap(s.page.content);
  s.links.kept.swap(s.links.open);
  c.services = s.fonts.services;
  c.library = s.fonts.library;
  if (s.fonts.compressaside && compressaside(c)) return;
  compresspage(c);
  putkeptpage(s);
}

void endpdf(PdfWriterState& s) {
  putkeptpage(s);
  if (s.failed) return;
  if (s.progress.totalform != 0) {
    puttotalform(s);
    if (s.failed) return;
  }
  const bool embedded = s.fonts.resourcesobj != 0;
  if (embedded) {
    putembeddedfonts(s);
    if (s.failed) return;
  }
  if (s.info.archival) {
    putarchivalobjects(s);
    if (s.failed) return;
  }
  if (s.tagged.on) {
    putstructureobjects(s);
    if (s.failed) return;
  }
  const int64_t outline = putoutline(s);
  if (s.failed) return;
  if (!openobject(s, kCatalogObj)) return;
  putline(s, "<<");
  putline(s, "/Type /Catalog");
  putparts(s, {"/Pages ", inttext(kPagesObj), " 0 R"});
  if (outline != 0) {
    putparts(s, {"/Outlines ", inttext(outline), " 0 R"});
    putline(s, "/PageMode /UseOutlines");
  }
  // Embedded TrueType fonts with CIDs came with PDF 1.3; the header is
  // written before any text is read.
  if (embedded && !s.info.archival && !s.tagged.on) putline(s, "/Version /1.4");
  if (s.info.archival) putarchivalcatalog(s);
  if (s.tagged.on) putstructurecatalog(s);
  putline(s, ">>");
  putline(s, "endobj");

  if (!openobject(s, kPagesObj)) return;
  putline(s, "<<");
  putline(s, "/Type /Pages");
  putparts(s, {"/Count ", inttext(s.progress.pagecount)});
  putparts(s, {"/MediaBox [ 0 0 ", inttext(s.metrics.pagewidth), " ", inttext(s.metrics.pageheight),
               " ]"});
  // The kids line grows with the page count; build it in one string.
  std::string kids = "/Kids [ ";
  for (int64_t n = 1; n <= s.progress.pagecount; ++n) {
    kids += inttext(s.progress.pageobj[static_cast<size_t>(n)]);
    kids += " 0 R ";
  }
  kids += ']';
  putline(s, kids);
  putline(s, ">>");
  putline(s, "endobj");

  const int64_t xref = s.sink.bytecount;
  if (xref > s.sink.offsetlimit) {
    fail(s, "Output too large: '" + s.sink.outfile + "'.");
    return;
  }
  putline(s, "xref");
  putparts(s, {"0 ", inttext(s.progress.objcount + 1)});
  putline(s, "0000000000 65535 f ");
  for (int64_t k = 1; k <= s.progress.objcount; ++k)
    putentry(s, s.progress.objpos[static_cast<size_t>(k)]);
  putline(s, "trailer");
  putline(s, "<<");
  putparts(s, {"/Size ", inttext(s.progress.objcount + 1)});
  putparts(s, {"/Root ", inttext(kCatalogObj), " 0 R"});
  putparts(s, {"/Info ", inttext(kInfoObj), " 0 R"});
  if (s.info.archival) putdocumentid(s);
  putline(s, ">>");
  putline(s, "startxref");
  putline(s, inttext(xref));
  putline(s, "%%EOF", true);
}
