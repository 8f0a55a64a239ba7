#include "layout/plain_flow.h"

#include <algorithm>

#include "layout/character_classes.h"
#include "pdf/page_content.h"
#include "pdf/pdf_strings.h"

namespace {

// Replaces each tab by spaces up to the next multiple of `tabsize` columns.
void expandtabs(std::string& line, std::string& scratch, size_t tabsize) {
  if (line.find('\t') == std::string::npos) return;
  scratch.clear();
  for (char c : line) {
    if (c == '\t') {
      scratch.append(tabsize - scratch.size() % tabsize, ' ');
    } else {
      scratch += c;
    }
  }
  line.swap(scratch);
}

// The last break character among the first `length` characters of `rest`,
// searched from `length` down to half of it: the piece ends after it. Without
// one, `length` characters, less one where that would part a backslash from
// the character it escapes.
size_t cutbefore(std::string_view rest, size_t length) {
  for (size_t p = length; p >= std::max<size_t>(length / 2, 1); --p) {
    if (isbreakcharacter(rest[p - 1])) return p;
  }
  // Pieces begin on a whole escape pair, so in a run of backslashes the
  // odd-numbered ones open pairs.
  size_t run = 0;
  while (run < length && rest[length - 1 - run] == '\\') ++run;
  return run % 2 == 1 ? length - 1 : length;
}

}  // namespace

void startplainline(std::string& line, std::string& scratch, size_t tabsize) {
  expandtabs(line, scratch, tabsize);
  if (line.find('\xAD') != std::string::npos) {
    line.erase(std::remove(line.begin(), line.end(), '\xAD'), line.end());
  }
  escapestring(line);
}

size_t piecelength(std::string_view rest, size_t maxchars, const WidthGuard& guard) {
  if (rest.empty()) return 0;  // an empty line draws nothing
  const size_t length = rest.size() <= maxchars ? rest.size() : cutbefore(rest, maxchars);
  if (guard.fits(rest.substr(0, length))) return length;
  const size_t fitting = guard.fitting(rest.substr(0, length));
  if (fitting == 0) return rest[0] == '\\' && rest.size() > 1 ? 2 : 1;
  return cutbefore(rest, fitting);
}

size_t afterspaces(std::string_view text, size_t cut) {
  while (cut < text.size() && text[cut] == ' ') ++cut;
  return cut;
}

void putplainpiece(PdfWriterState& s, std::string_view piece) {
  const size_t last = piece.find_last_not_of(' ');
  piece = piece.substr(0, last == std::string_view::npos ? 0 : last + 1);
  putcontent(s, {"T* (", piece, ") Tj"});
}
