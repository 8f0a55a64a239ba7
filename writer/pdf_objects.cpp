/*
 * Writes the PDF skeleton as text lines through putline() and putparts(), whose running byte count
 * supplies object offsets and stream lengths. The order is startpdf(), putobjects(), then for each
 * page startpage(), its content, putpagefooter() where a number is wanted and endpage(), and at
 * last endpdf(). Catalog and page tree get their numbers in putobjects() but are written by
 * endpdf(), when the page count is known. openobject() guards each object's offset, and a refusal
 * makes the calling stage return early.
 */
#include "pdf_objects.h"

#include <ctime>

#include "text_encoding.h"
#include "version.h"

std::string creationdate() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  // tm_year counts from 1900 and tm_mon from 0, hence the two additions.
  const int fields[6] = {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                         local.tm_hour,        local.tm_min,     local.tm_sec};
  std::string text = "D:";
  for (int i = 0; i < 6; ++i) {
    std::string digits = inttext(fields[i]);
    const size_t width = i == 0 ? 4 : 2;
    // Pads with zeros to a fixed width: month 3 becomes "03".
    if (digits.size() < width) text.append(width - digits.size(), '0');
    text += digits;
  }
  return text;
}

namespace {

// Records where object k begins. Fails when the offset no longer fits a
// cross-reference entry.
bool openobject(PdfWriterState& s, int64_t k) {
  if (s.bytecount > s.offsetlimit) {
    fail(s, "Output too large: '" + s.outfile + "'.");
    return false;
  }
  // Objects may open out of number order: opening 4 after 1 grows the table to five slots, and 2
  // and 3 stay 0 until endpdf() opens them.
  if (s.objpos.size() <= static_cast<size_t>(k)) s.objpos.resize(static_cast<size_t>(k) + 1);
  s.objpos[static_cast<size_t>(k)] = s.bytecount;
  putparts(s, {inttext(k), " 0 obj"});
  return true;
}

// Fills ten digits from the right, so 1234 gives "0000001234". The 19 characters and putline()'s
// CR make the 20 bytes that every cross-reference entry must have.
void putentry(PdfWriterState& s, int64_t offset) {
  char entry[21] = "0000000000 00000 n ";
  for (int i = 9; i >= 0; --i) {
    entry[i] = static_cast<char>('0' + offset % 10);
    offset /= 10;
  }
  putline(s, std::string_view(entry, 19));
}

}  // namespace

void startpdf(PdfWriterState& s) {
  putline(s, "%PDF-1.2");
  // Bytes above 127 in a comment mark the file as binary for transfer programs.
  putline(s, "%\xE2\xE3\xCF\xD3");
}

void putobjects(PdfWriterState& s) {
  const std::string date = creationdate();
  s.objcount += 1;
  s.infoobj = s.objcount;
  if (!openobject(s, s.infoobj)) return;
  putline(s, "<<");
  putparts(s, {"/Author ", pdfstring(s.author)});
  // The date is only "D:" and digits, so it needs no escaping, unlike the user's texts, which go
  // through pdfstring().
  putparts(s, {"/CreationDate (", date, ")"});
  putparts(s, {"/Creator ", pdfstring(s.creator)});
  putparts(s, {"/Producer (", kProductName, ")"});
  putparts(s, {"/Title ", pdfstring(s.title)});
  putparts(s, {"/Subject ", pdfstring(s.subject)});
  putparts(s, {"/Keywords ", pdfstring(s.keywords)});
  putline(s, ">>");
  putline(s, "endobj");

  s.objcount += 1;
  s.catalogobj = s.objcount;
  s.objcount += 1;
  s.pagesobj = s.objcount;
  // objcount is 3 here, so these become 5 and 6. They hold only while font, encoding and resources
  // are written next, in that order, with no object between them.
  s.encodingobj = s.objcount + 2;
  s.resourcesobj = s.objcount + 3;

  s.objcount += 1;
  if (!openobject(s, s.objcount)) return;
  putline(s, "<<");
  putline(s, "/Type /Font");
  putline(s, "/Subtype /Type1");
  putline(s, "/Name /F1");
  putparts(s, {"/Encoding ", inttext(s.encodingobj), " 0 R"});
  putparts(s, {"/BaseFont /", pdfname(s.fontname)});
  putline(s, ">>");
  putline(s, "endobj");

  s.objcount += 1;
  if (!openobject(s, s.objcount)) return;
  putline(s, "<<");
  putline(s, "/Type /Encoding");
  putline(s, "/BaseEncoding /WinAnsiEncoding");
  putline(s, ">>");
  putline(s, "endobj");

  s.objcount += 1;
  if (!openobject(s, s.objcount)) return;
  putline(s, "<<");
  putparts(s, {"  /Font << /F1 ", inttext(s.objcount - 2), " 0 R >>"});
  putline(s, "  /ProcSet [ /PDF /Text ]");
  putline(s, ">>");
  putline(s, "endobj");
}

// Takes two numbers and promises a third, contents + 1, for the length. No other object number may
// be taken before endpage(), or /Length would point to the wrong object. Returns -1 when an object
// cannot be opened.
int64_t startpage(PdfWriterState& s) {
  s.objcount += 1;
  const int64_t page = s.objcount;
  if (!openobject(s, page)) return -1;
  s.pagecount += 1;
  if (s.pageobj.size() <= static_cast<size_t>(s.pagecount)) {
    s.pageobj.resize(static_cast<size_t>(s.pagecount) + 1);
  }
  s.pageobj[static_cast<size_t>(s.pagecount)] = page;
  putline(s, "<<");
  putline(s, "/Type /Page");
  putparts(s, {"/Parent ", inttext(s.pagesobj), " 0 R"});
  putparts(s, {"/Resources ", inttext(s.resourcesobj), " 0 R"});
  s.objcount += 1;
  const int64_t contents = s.objcount;
  putparts(s, {"/Contents ", inttext(contents), " 0 R"});
  putparts(s, {"/Rotate ", inttext(s.rotation)});
  putline(s, ">>");
  putline(s, "endobj");

  if (!openobject(s, contents)) return -1;
  putline(s, "<<");
  putparts(s, {"/Length ", inttext(contents + 1), " 0 R"});
  putline(s, ">>");
  putline(s, "stream");
  // Taken after the "stream" line and its CR, so the length counts from "BT".
  const int64_t streamstart = s.bytecount;
  putline(s, "BT");
  putparts(s, {"/F1 ", fixedtext(s.fontsize), " Tf"});
  // Text starts 50 points from the left and 40 below the top: y is 752 on a page 792 points high.
  putparts(s, {"1 0 0 1 50 ", inttext(s.pageheight - 40), " Tm"});
  putparts(s, {fixedtext(s.leading), " TL"});
  return streamstart;
}

// Tm sets an absolute position, so the number lands in its place however far the lines have moved.
// Call it before endpage(), since Tj is valid only between BT and ET.
void putpagefooter(PdfWriterState& s) {
  putparts(s, {"1 0 0 1 ", doubletext(s.footerx), " ", inttext(s.footery), " Tm"});
  putparts(s, {"(", inttext(s.pagecount), ") Tj"});
  putparts(s, {"/F1 ", fixedtext(s.fontsize), " Tf"});
}

void endpage(PdfWriterState& s, int64_t streamstart) {
  putline(s, "ET");
  // Measured after the line "ET" with its CR and before "endstream": a stream from 1000 to 1500
  // has length 500.
  const int64_t streamend = s.bytecount;
  putline(s, "endstream");
  putline(s, "endobj");
  s.objcount += 1;
  const int64_t length = s.objcount;
  if (!openobject(s, length)) return;
  putline(s, inttext(streamend - streamstart));
  putline(s, "endobj");
  s.linecount = 0;
}

void endpdf(PdfWriterState& s) {
  if (!openobject(s, s.catalogobj)) return;
  putline(s, "<<");
  putline(s, "/Type /Catalog");
  putparts(s, {"/Pages ", inttext(s.pagesobj), " 0 R"});
  putline(s, ">>");
  putline(s, "endobj");

  if (!openobject(s, s.pagesobj)) return;
  putline(s, "<<");
  putline(s, "/Type /Pages");
  putparts(s, {"/Count ", inttext(s.pagecount)});
  // Pages inherit this MediaBox from the root; startpage() writes none.
  putparts(s, {"/MediaBox [ 0 0 ", inttext(s.pagewidth), " ", inttext(s.pageheight), " ]"});
  // The kids line grows with the page count; build it in one string.
  std::string kids = "/Kids [ ";
  for (int64_t n = 1; n <= s.pagecount; ++n) {
    kids += inttext(s.pageobj[static_cast<size_t>(n)]);
    kids += " 0 R ";
  }
  kids += ']';
  putline(s, kids);
  putline(s, ">>");
  putline(s, "endobj");

  const int64_t xref = s.bytecount;
  if (xref > s.offsetlimit) {
    fail(s, "Output too large: '" + s.outfile + "'.");
    return;
  }
  putline(s, "xref");
  putparts(s, {"0 ", inttext(s.objcount + 1)});
  putline(s, "0000000000 65535 f ");
  // Each number up to objcount needs an object opened under it, since its offset is read here
  // unchecked.
  for (int64_t k = 1; k <= s.objcount; ++k) putentry(s, s.objpos[static_cast<size_t>(k)]);
  putline(s, "trailer");
  putline(s, "<<");
  putparts(s, {"/Size ", inttext(s.objcount + 1)});
  putparts(s, {"/Root ", inttext(s.catalogobj), " 0 R"});
  putparts(s, {"/Info ", inttext(s.infoobj), " 0 R"});
  putline(s, ">>");
  putline(s, "startxref");
  putline(s, inttext(xref));
  // Forces out the rest of the queue, which may be far below the size that triggers a write.
  putline(s, "%%EOF", true);
}
