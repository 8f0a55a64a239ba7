/*
 * Gathers the open page's content in memory and makes each font's selecting operator on first use.
 */
#include "pdf/page_content.h"

void putcontent(PdfWriterState& s, std::initializer_list<std::string_view> parts) {
  for (std::string_view part : parts) s.page.content.append(part);
  s.page.content += '\r';
}

const std::string& selector(PdfWriterState& s, size_t font) {
  std::vector<std::string>& selectors = s.page.selectors;
  // Growth can move the strings, so a returned reference holds only until a call with a higher
  // index.
  if (selectors.size() <= font) selectors.resize(font + 1);
  std::string& text = selectors[font];
  if (text.empty()) {
    text = " /F" + inttext(static_cast<int64_t>(font) + 1) + " " + fixedtext(s.metrics.fontsize) +
           " Tf";
  }
  return text;
}
