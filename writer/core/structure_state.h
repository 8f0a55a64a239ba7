// What a tagged document keeps while it is written: the numbers of the
// structure's objects, the open page's marked content and the open line's
// paragraph. Each paragraph is written as its line ends and each page's
// share of the parent tree after the page, so what stays to the end is a
// few numbers per page.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

struct StructureState {
  bool on = false;
  std::string language;     // the document's language, a BCP 47 tag
  int64_t documentobj = 0;  // the Document element, numbered at the start
  int64_t rootobj = 0;      // the structure tree root, written last
  // The open page: its page object, numbered when it begins, and the
  // paragraph each of its marked-content sequences belongs to, by MCID.
  int64_t pageobj = 0;
  std::vector<int64_t> marks;
  // The grouping element of the paragraphs that begin on the open page
  // (0 until one does) and those paragraphs.
  int64_t groupobj = 0;
  std::vector<int64_t> grouped;
  // The open line's paragraph (0 for none yet), its language when the line's
  // script says it is another than the document's, and its content: the
  // page object and MCID of each piece.
  int64_t paragraphobj = 0;
  int64_t paragraphgroup = 0;
  std::string paragraphlanguage;
  std::vector<std::pair<int64_t, int64_t>> pieces;
  bool inpiece = false;  // a piece's marked content is open
  std::string text;      // room for a paragraph's object
  // Kept to the end, one entry a page: each page's array of the parent
  // tree, and the grouping elements in the Document.
  std::vector<int64_t> pageparents;
  std::vector<int64_t> groups;
};
