/*
 * Reads a finished PDF back and reports the first rule it breaks. checkpdf starts at the end of
 * the bytes: startxref gives the cross-reference table, the table gives the object offsets, and
 * these lead through the page tree to the content streams. checkcontent splits a stream with
 * tokenize, matches the tokens by position and recovers the text with unescapeliteral. Later steps
 * index offsets and counts that earlier steps have checked, so their order matters. A failure ends
 * the walk, and the result keeps what was read up to then.
 */
#include "pdf_check.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string_view>

#include "character_sets.h"

std::string readfile(const std::string& path) {
  // Binary mode leaves CR and LF bytes as they are, which matters because PDF offsets count bytes.
  // A file that cannot be opened reads as an empty string.
  std::ifstream in(path, std::ios::binary);
  std::stringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}

void writefile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

std::string unescapeliteral(const std::string& body) {
  std::string out;
  for (size_t i = 0; i < body.size(); ++i) {
    char c = body[i];
    if (c == '\r' || c == '\n') {
      // Any end of line inside a string reads as one LF.
      if (c == '\r' && i + 1 < body.size() && body[i + 1] == '\n') ++i;
      out += '\n';
      continue;
    }
    if (c != '\\') {
      out += c;
      continue;
    }
    // Steps onto the escaped character. A lone backslash at the end of the body has none and is
    // dropped.
    if (++i >= body.size()) break;
    c = body[i];
    switch (c) {
      case 'n': out += '\n'; break;
      case 'r': out += '\r'; break;
      case 't': out += '\t'; break;
      case 'b': out += '\b'; break;
      case 'f': out += '\f'; break;
      // A backslash before an end of line joins the two lines: nothing is added, and CR LF is
      // skipped as a pair.
      case '\r':
        if (i + 1 < body.size() && body[i + 1] == '\n') ++i;
        break;
      case '\n': break;
      default:
        if (c >= '0' && c <= '7') {
          int value = 0;
          int digits = 0;
          // Takes one to three octal digits, so \0331 is byte 3 * 8 + 3 = 27 followed by the
          // character 1.
          while (digits < 3 && i < body.size() && body[i] >= '0' && body[i] <= '7') {
            value = value * 8 + (body[i] - '0');
            ++i;
            ++digits;
          }
          // The digit loop stops one past the last digit and the for loop steps forward again, so
          // without this the character after the escape would be lost.
          --i;
          // Three digits can reach 511; the mask keeps the low eight bits, so \777 becomes 255.
          out += static_cast<char>(value & 0xFF);
        } else {
          out += c;
        }
    }
  }
  return out;
}

std::string decodeinfo(const std::string& value) {
  if (value.size() >= 2 && value.front() == '(' && value.back() == ')') {
    return unescapeliteral(value.substr(1, value.size() - 2));
  }
  if (value.size() >= 6 && value.compare(0, 5, "<FEFF") == 0 && value.back() == '>') {
    std::vector<uint32_t> units;
    // Four hex digits make one unit, and size() - 1 keeps the closing bracket out. "<FEFF00EB>"
    // has size 10, so i = 5 fits and i = 9 ends the loop.
    for (size_t i = 5; i + 4 <= value.size() - 1; i += 4) {
      units.push_back(static_cast<uint32_t>(std::stoul(value.substr(i, 4), nullptr, 16)));
    }
    std::string out;
    for (size_t i = 0; i < units.size(); ++i) {
      uint32_t u = units[i];
      if (u >= 0xD800 && u < 0xDC00 && i + 1 < units.size()) {
        // Joins a surrogate pair and consumes its second unit: D83D DCC4 gives 0x10000 + (0x3D <<
        // 10) + 0xC4 = 0x1F4C4.
        u = 0x10000 + ((u - 0xD800) << 10) + (units[++i] - 0xDC00);
      }
      appendutf8(out, u);
    }
    return out;
  }
  if (value == "<FEFF>") return "";
  // The raw value comes back inside a marker, so a failed comparison in a test shows what was
  // written.
  return "<undecodable " + value + ">";
}

namespace {

struct Reader {
  const std::string& bytes;
  std::string error;

  bool failwith(const std::string& message) {
    // The first message stays, since later ones may only follow from it.
    if (error.empty()) error = message;
    return false;
  }

  // The CR-terminated line starting at pos.
  std::string lineat(size_t pos) const {
    // A last line without a CR runs to the end of the data. pos must not lie past the end, or
    // substr throws.
    size_t end = bytes.find('\r', pos);
    if (end == std::string::npos) end = bytes.size();
    return bytes.substr(pos, end - pos);
  }
};

// Splits a content stream into tokens: operands and operators. Strings keep
// their parentheses.
bool tokenize(const std::string& data, std::vector<std::string>& tokens, std::string& error) {
  size_t i = 0;
  while (i < data.size()) {
    const char c = data[i];
    if (c == ' ' || c == '\r' || c == '\n' || c == '\t' || c == '\f' || c == '\0') {
      ++i;
    } else if (c == '(') {
      // Unescaped parentheses may nest, so the string ends where the depth returns to 0: (a(b)c)
      // is one token, not one that ends after b.
      int depth = 0;
      size_t j = i;
      for (; j < data.size(); ++j) {
        if (data[j] == '\\') {
          // Skips the escaped character, so \( and \) leave the depth alone.
          ++j;
        } else if (data[j] == '(') {
          ++depth;
        } else if (data[j] == ')') {
          if (--depth == 0) break;
        }
      }
      // A final backslash moves j beyond the size, hence >= and not ==.
      if (j >= data.size()) {
        error = "unterminated string";
        return false;
      }
      tokens.push_back(data.substr(i, j - i + 1));
      i = j + 1;
    } else if (c == '%') {
      error = "comment in content stream";
      return false;
    } else {
      // The byte at i is taken unseen, so the slash of /F1 stays with its name, a stray delimiter
      // becomes a token of its own, and the scan moves forward on each pass.
      size_t j = i + 1;
      while (j < data.size() &&
             std::string_view(" \r\n\t\f()/<>[]{}%").find(data[j]) == std::string_view::npos &&
             data[j] != '\0') {
        ++j;
      }
      tokens.push_back(data.substr(i, j - i));
      i = j;
    }
  }
  return true;
}

bool isnumber(const std::string& t) {
  if (t.empty()) return false;
  size_t i = t[0] == '-' ? 1 : 0;
  bool digits = false;
  bool dot = false;
  for (; i < t.size(); ++i) {
    if (t[i] >= '0' && t[i] <= '9') {
      digits = true;
    } else if (t[i] == '.' && !dot) {
      dot = true;
    } else {
      return false;
    }
  }
  // A sign or a dot alone is no number; "5." and ".5" are, while a plus sign or an exponent has
  // already been refused.
  return digits;
}

// The exact sequence a page's content stream holds.
bool checkcontent(const std::string& data, CheckedPage& page, std::string& error) {
  std::vector<std::string> t;
  if (!tokenize(data, t, error)) return false;
  auto expect = [&](size_t at, const std::string& token) {
    // Running out of tokens is reported like a wrong token, so callers can test positions without
    // checking the size first.
    if (at >= t.size() || t[at] != token) {
      error = "content token " + std::to_string(at) + ": expected '" + token + "', found '" +
              (at < t.size() ? t[at] : "<end>") + "'";
      return false;
    }
    return true;
  };
  auto number = [&](size_t at) {
    if (at >= t.size() || !isnumber(t[at])) {
      error = "content token " + std::to_string(at) + ": expected a number";
      return false;
    }
    return true;
  };
  auto string = [&](size_t at) {
    if (at >= t.size() || t[at].empty() || t[at][0] != '(') {
      error = "content token " + std::to_string(at) + ": expected a string";
      return false;
    }
    return true;
  };
  // BT /F1 size Tf 1 0 0 1 50 top Tm leading TL
  if (!expect(0, "BT") || !expect(1, "/F1") || !number(2) || !expect(3, "Tf") || !expect(4, "1") ||
      !expect(5, "0") || !expect(6, "0") || !expect(7, "1") || !expect(8, "50") || !number(9) ||
      !expect(10, "Tm") || !number(11) || !expect(12, "TL")) {
    return false;
  }
  page.fontsize = t[2];
  page.top = t[9];
  page.leading = t[11];
  size_t at = 13;
  // A text line takes three tokens: T*, the string and Tj. The first token that is not T* must
  // open the footer.
  while (at < t.size() && t[at] == "T*") {
    if (!string(at + 1) || !expect(at + 2, "Tj")) return false;
    std::string text = unescapeliteral(t[at + 1].substr(1, t[at + 1].size() - 2));
    // The line break is part of the shown string. It is required here and then removed, so
    // page.lines holds bare text.
    if (text.empty() || text.back() != '\n') {
      error = "text line without its line break";
      return false;
    }
    text.pop_back();
    page.lines.push_back(text);
    at += 3;
  }
  // 1 0 0 1 x y Tm (n) Tj /F1 size Tf ET
  if (!expect(at, "1") || !expect(at + 1, "0") || !expect(at + 2, "0") || !expect(at + 3, "1") ||
      !number(at + 4) || !number(at + 5) || !expect(at + 6, "Tm") || !string(at + 7) ||
      !expect(at + 8, "Tj") || !expect(at + 9, "/F1") || !expect(at + 10, page.fontsize) ||
      !expect(at + 11, "Tf") || !expect(at + 12, "ET")) {
    return false;
  }
  // The footer is 13 tokens long, so a page with one text line has 13 + 3 + 13 = 29 tokens and
  // nothing may follow them.
  if (t.size() != at + 13) {
    error = "tokens after ET";
    return false;
  }
  page.footerx = t[at + 4];
  page.footery = t[at + 5];
  page.pagenumber = unescapeliteral(t[at + 7].substr(1, t[at + 7].size() - 2));
  return true;
}

// Value text of "/Key value" inside an object's dictionary lines.
std::string keyvalue(const std::string& object, const std::string& key) {
  // The CR ties the match to the start of a line and the space ends the key, so a longer key with
  // the same beginning does not match.
  const std::string marker = "\r" + key + " ";
  size_t at = object.find(marker);
  if (at == std::string::npos) return {};
  at += marker.size();
  size_t end = object.find('\r', at);
  return object.substr(at, end - at);
}

}  // namespace

CheckedPdf checkpdf(const std::string& bytes) {
  CheckedPdf result;
  Reader r{bytes, {}};
  auto done = [&]() -> CheckedPdf {
    result.error = r.error;
    return result;
  };
  if (bytes.compare(0, 15, "%PDF-1.2\r%\xE2\xE3\xCF\xD3\r") != 0) {
    r.failwith("bad header");
    return done();
  }
  const std::string tail = "\rstartxref\r";
  // The size test comes first because size() - 6 would wrap around on shorter input.
  if (bytes.size() < 20 || bytes.compare(bytes.size() - 6, 6, "%%EOF\r") != 0) {
    r.failwith("file does not end with %%EOF and one CR");
    return done();
  }
  const size_t sx = bytes.rfind(tail);
  if (sx == std::string::npos) {
    r.failwith("no startxref");
    return done();
  }
  const std::string xrefpos = r.lineat(sx + tail.size());
  const size_t xref = std::stoull(xrefpos);
  if (xref >= bytes.size() || bytes.compare(xref, 5, "xref\r") != 0) {
    r.failwith("startxref does not point at xref");
    return done();
  }
  const std::string subsection = r.lineat(xref + 5);
  if (subsection.compare(0, 2, "0 ") != 0) {
    r.failwith("bad subsection line");
    return done();
  }
  const size_t count = std::stoull(subsection.substr(2));
  // Skips "xref" with its CR, then the subsection line with its own. With xref at 790 and "0 10",
  // the entries start at 790 + 5 + 4 + 1 = 800.
  const size_t entries = xref + 5 + subsection.size() + 1;
  if (entries + count * 20 > bytes.size() ||
      bytes.compare(entries, 20, "0000000000 65535 f \r") != 0) {
    r.failwith("bad free entry");
    return done();
  }
  std::vector<size_t> offsets(count, 0);
  for (size_t k = 1; k < count; ++k) {
    const std::string entry = bytes.substr(entries + k * 20, 20);
    // An entry is 20 bytes: a ten-digit offset and this fixed ten-byte ending, which is what lets
    // entry k be found by multiplication.
    if (entry.size() != 20 || entry.compare(10, 10, " 00000 n \r") != 0) {
      r.failwith("bad xref entry " + std::to_string(k));
      return done();
    }
    offsets[k] = std::stoull(entry.substr(0, 10));
    // The opener contains the object's number, so an offset that lands on a different object fails
    // too.
    const std::string opener = std::to_string(k) + " 0 obj\r";
    if (offsets[k] >= bytes.size() || bytes.compare(offsets[k], opener.size(), opener) != 0) {
      r.failwith("xref entry " + std::to_string(k) + " does not point at its object");
      return done();
    }
  }
  result.objects = static_cast<int64_t>(count) - 1;
  const std::string trailer = "trailer\r<<\r/Size " + std::to_string(count) +
                              "\r/Root 2 0 R\r/Info 1 0 R\r>>\rstartxref\r" + xrefpos + "\r%%EOF\r";
  // Comparing up to npos makes the trailer the whole rest of the file, with no room for extra
  // bytes before or after it.
  if (bytes.compare(entries + count * 20, std::string::npos, trailer) != 0) {
    r.failwith("bad trailer");
    return done();
  }
  auto object = [&](size_t k) -> std::string {
    if (k == 0 || k >= count) return {};
    const size_t end = bytes.find("\rendobj\r", offsets[k]);
    // The + 1 keeps the CR before endobj, so the last dictionary line still ends in one for
    // keyvalue. Without an endobj the result is empty.
    return bytes.substr(offsets[k], end == std::string::npos ? 0 : end - offsets[k] + 1);
  };
  // Entry 0 and six fixed objects make seven; the fixed lookups of objects 1, 3 and 4 below rely
  // on this.
  if (count < 7) {
    r.failwith("fewer than six objects");
    return done();
  }
  const std::string info = object(1);
  for (const char* key :
       {"/Author", "/CreationDate", "/Creator", "/Producer", "/Title", "/Subject", "/Keywords"}) {
    result.info[key] = keyvalue(info, key);
  }
  result.basefont = keyvalue(object(4), "/BaseFont");
  const std::string tree = object(3);
  result.mediabox = keyvalue(tree, "/MediaBox");
  std::string kids = keyvalue(tree, "/Kids");
  std::vector<size_t> pages;
  {
    // Reads "7 0 R 10 0 R ]" three words at a time and keeps 7 and 10. An empty array meets the
    // bracket at once and gives no pages.
    std::istringstream in(kids.substr(kids.find('[') + 1));
    std::string number;
    std::string zero;
    std::string ref;
    while (in >> number && number != "]") {
      in >> zero >> ref;
      pages.push_back(std::stoull(number));
    }
  }
  if (keyvalue(tree, "/Count") != std::to_string(pages.size())) {
    r.failwith("page count and kids differ");
    return done();
  }
  if (count != 7 + 3 * pages.size()) {
    r.failwith("object count does not match the pages");
    return done();
  }
  for (size_t n = 0; n < pages.size(); ++n) {
    const size_t p = pages[n];
    // A page takes three numbers: itself, its contents and the length. Page two must be 7 + 3 =
    // 10. With the count checked above, this also keeps p + 2 inside offsets.
    if (p != 7 + 3 * n) {
      r.failwith("page " + std::to_string(n + 1) + " has an unexpected object number");
      return done();
    }
    CheckedPage page;
    const std::string pageobject = object(p);
    page.rotate = keyvalue(pageobject, "/Rotate");
    if (keyvalue(pageobject, "/Contents") != std::to_string(p + 1) + " 0 R") {
      r.failwith("page " + std::to_string(n + 1) + ": wrong contents reference");
      return done();
    }
    const std::string head = std::to_string(p + 1) + " 0 obj\r<<\r/Length " +
                             std::to_string(p + 2) + " 0 R\r>>\rstream\r";
    if (bytes.compare(offsets[p + 1], head.size(), head) != 0) {
      r.failwith("page " + std::to_string(n + 1) + ": bad contents head");
      return done();
    }
    const size_t start = offsets[p + 1] + head.size();
    const std::string lengthobject = object(p + 2);
    // The 7 is the length of " 0 obj" and its CR, so the line read is the number itself.
    const std::string lengthtext = r.lineat(offsets[p + 2] + std::to_string(p + 2).size() + 7);
    const size_t length = std::stoull(lengthtext);
    // The stream must end exactly where its length says: a stream at 530 with length 91 needs
    // endstream at 621.
    if (start + length > bytes.size() ||
        bytes.compare(start + length, 17, "endstream\rendobj\r") != 0) {
      r.failwith("page " + std::to_string(n + 1) + ": /Length does not match its stream");
      return done();
    }
    std::string error;
    if (!checkcontent(bytes.substr(start, length), page, error)) {
      r.failwith("page " + std::to_string(n + 1) + ": " + error);
      return done();
    }
    if (page.pagenumber != std::to_string(n + 1)) {
      r.failwith("page " + std::to_string(n + 1) + " shows number " + page.pagenumber);
      return done();
    }
    result.pages.push_back(page);
  }
  return done();
}
