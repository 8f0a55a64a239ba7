/*
 * Turns a page's links into PDF annotations in two steps that have to agree on numbering: the page
 * object refers to link i as object first + i, and the annotation objects are later opened under
 * those same numbers, so both calls need the same links in the same order and the same first.
 */
#include "pdf/link_annotations.h"

#include <string>

#include "output/output_sink.h"
#include "pdf/pdf_objects.h"
#include "pdf/pdf_strings.h"

void putannotsentry(PdfWriterState& s, const std::vector<PageLink>& links, int64_t first) {
  if (links.empty()) return;
  std::string line = "/Annots [ ";
  for (size_t i = 0; i < links.size(); ++i) {
    line += inttext(first + static_cast<int64_t>(i));
    line += " 0 R ";
  }
  line += ']';
  putline(s, line);
}

void putlinkannotations(PdfWriterState& s, const std::vector<PageLink>& links, int64_t first) {
  std::string uri;
  for (size_t i = 0; i < links.size(); ++i) {
    const PageLink& link = links[i];
    // A failed open ends the loop, leaving the remaining links unwritten.
    if (!openobject(s, first + static_cast<int64_t>(i))) return;
    putline(s, "<<");
    putline(s, "/Type /Annot");
    putline(s, "/Subtype /Link");
    putline(s, "/F 4");
    putparts(s, {"/Rect [ ", fixedtext(Fixed4{link.x0}), " ", fixedtext(Fixed4{link.y0}), " ",
                 fixedtext(Fixed4{link.x1}), " ", fixedtext(Fixed4{link.y1}), " ]"});
    putline(s, "/Border [ 0 0 0 ]");
    // The address is 7-bit already; only the string's own escapes remain.
    uri.resize(2 * link.uri.size());
    // The buffer has room for two bytes per character, enough if each one is escaped, and is cut
    // afterwards to what was written.
    char* end = uri.data();
    for (const char c : link.uri) end = putstringbyte(end, c);
    uri.resize(static_cast<size_t>(end - uri.data()));
    putparts(s, {"/A << /S /URI /URI (", uri, ") >>"});
    putline(s, ">>");
    putline(s, "endobj");
  }
}
