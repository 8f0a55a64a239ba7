// What a tagged document adds for screen readers (--tagged, and with
// --pdfa): a structure tree of a Document holding a paragraph (P) for each
// input line that draws anything, in reading order, grouped by the page the
// paragraph begins on (NonStruct, which readers pass through); each drawn
// piece of a line in a marked-content sequence with its MCID; the page
// numbers, headers and line numbers marked as artifacts; the parent tree
// from each page's marked content back to its paragraphs; the document's
// language, and a paragraph's own where its script says with certainty that
// it is another; the title shown in the window, and the tab order by
// structure. A document without it is written as before, byte for byte.
//
// Memory stays flat: a paragraph is written as its line ends, a page's
// share of the parent tree and its group after the page; the numbers of
// objects written later are taken when they are first named.
#pragma once

#include <string>
#include <string_view>

#include "core/pdf_writer_state.h"

// Whether `tag` is a well-formed BCP 47 language tag (a language of two or
// three letters, with its extended subtags, a script, a region, variants,
// extensions and private use; or private use alone).
bool languagetagvalid(std::string_view tag);
// The language of the user's locale (LC_ALL, LC_MESSAGES, LANG, the first
// set): "de_DE.UTF-8" gives "de-DE"; "en" for C, POSIX and what gives no
// valid tag.
std::string localelanguage();
// The language a line of UTF-8 text is in where its letters say so with
// certainty: most of them Arabic (not with letters proper to Persian or
// Urdu), Hebrew, Hangul, kana (with or without Han), Thai, Greek, Armenian
// or Georgian; empty otherwise (Latin, Cyrillic, Han alone, Devanagari ...).
std::string scriptlanguage(std::string_view line);

// Takes the Document element's number; after the fixed objects.
void startstructure(PdfWriterState& s);
// Takes the number of the page that begins.
void startpagestructure(PdfWriterState& s);
// The page object's number taken when the page began; 0 when not tagged.
int64_t reservedpage(const PdfWriterState& s, int64_t page);

// Around the content of one drawn piece of an input line: opens its
// marked-content sequence (and the line's paragraph with its first piece),
// and closes it. `line` is the line's UTF-8 text, or empty for a line in
// Windows-1252.
void beginpiece(PdfWriterState& s, std::string_view line);
void endpiece(PdfWriterState& s);
// The MCID of the open paragraph's next marked-content sequence on the
// page, noted in the page's share of the parent tree.
int64_t nextmark(PdfWriterState& s);

// Writes the paragraph of the line that ended, if it drew anything.
void endparagraph(PdfWriterState& s);

// Around a page's furniture: "Header" or "Footer" pagination, or, for
// nullptr, an artifact of no kind (line numbers).
void beginartifact(PdfWriterState& s, const char* pagination);
void endartifact(PdfWriterState& s);

// After the page's content: its share of the parent tree and the group of
// the paragraphs that began on it.
void endpagestructure(PdfWriterState& s);
// The page object's entries: its key in the parent tree and the tab order.
void putpagestructure(PdfWriterState& s, int64_t page);
// At the document's end: the parent tree, the Document and the structure
// tree root; then the catalog's entries.
void putstructureobjects(PdfWriterState& s);
void putstructurecatalog(PdfWriterState& s);
