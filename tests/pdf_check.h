// A strict reader for the documents this program writes: it follows the
// cross-reference table and the page tree, checks every offset and stream
// length, and tokenises each content stream against the exact sequence of
// operators a page may hold. Anything else (an injected operator, a string
// that swallows the rest of the page) is an error.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

struct CheckedPage {
  std::vector<std::string> lines;  // the text lines, strings decoded
  std::string pagenumber;          // the footer's string
  std::string fontsize;            // operand of the font lines
  std::string leading;             // operand of TL
  std::string top;                 // y operand of the opening Tm
  std::string footerx;             // x operand of the footer's Tm
  std::string footery;             // y operand of the footer's Tm
  std::string rotate;              // the page's /Rotate
};

struct CheckedPdf {
  std::string error;  // empty when the document passed every check
  std::vector<CheckedPage> pages;
  std::map<std::string, std::string> info;  // raw value text of each key
  std::string basefont;                     // /BaseFont's name, as written
  std::string mediabox;
  int64_t objects = 0;  // /Size - 1
};

CheckedPdf checkpdf(const std::string& bytes);

// Decodes a PDF literal string body (between the outer parentheses).
std::string unescapeliteral(const std::string& body);

// Decodes an Info value as written: a literal string or <FEFF...> UTF-16BE
// hex string, returned as UTF-8.
std::string decodeinfo(const std::string& value);

std::string readfile(const std::string& path);
void writefile(const std::string& path, const std::string& bytes);
