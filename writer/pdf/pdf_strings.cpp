/*
 * Turns text into the bytes of PDF strings and names, and replaces text within text. The string
 * functions share putstringbyte() and its table, so escapestring(), which works in place, and
 * pdfstring(), which builds a new string, treat brackets, backslash, CR and LF alike. pdfstring()
 * returns its string with delimiters; escapestring() leaves those to its caller.
 */
#include "pdf/pdf_strings.h"

#include <cstdint>
#include <cstring>

#include "core/character_sets.h"

char* putliteral(char* out, std::string_view text) {
  // The caller provides room for text.size() bytes; no terminator is written.
  std::memcpy(out, text.data(), text.size());
  return out + text.size();
}

void escapestring(std::string& text) {
  const auto special = [&](size_t at) {
    return kStringEscapes[static_cast<unsigned char>(text[at])] != 0;
  };
  size_t specials = 0;
  for (size_t at = 0; at < text.size(); ++at) specials += static_cast<size_t>(special(at));
  if (specials == 0) return;
  size_t from = text.size();  // what is not yet moved: [0, from)
  // From here to - from equals the specials still to be moved, so no write reaches unread text.
  // "a(b" grows from 3 to 4 bytes: "b" moves to 3, the escape fills 1 and 2, "a" stays.
  text.resize(text.size() + specials);
  size_t to = text.size();
  for (; specials > 0; --specials) {
    // Needs no lower bound: specials > 0 means that one is still left below from.
    size_t start = from;
    while (!special(start - 1)) --start;
    // The text after the special character moves as a whole.
    to -= from - start;
    std::memmove(&text[to], &text[start], from - start);
    to -= 2;
    // The byte is passed by value, since for the first special of the text the output covers its
    // own place.
    putstringbyte(&text[to], text[start - 1]);
    from = start - 1;
  }
}

std::string pdfstring(std::string_view utf8) {
  bool ascii = true;
  for (char ch : utf8) {
    if (static_cast<unsigned char>(ch) >= 0x80) {
      ascii = false;
      break;
    }
  }
  if (ascii) {
    std::string text = "(";
    for (char ch : utf8) {
      const auto byte = static_cast<unsigned char>(ch);
      if ((byte < 0x20 && ch != '\r' && ch != '\n') || byte == 0x7F) {
        // Other control characters as octal escapes, so they read back as
        // typed instead of as stray glyphs.
        text += '\\';
        // Three digits each time, so a digit that follows is not read as part of the escape: 0x7F
        // becomes \177.
        text += static_cast<char>('0' + (byte >> 6));
        text += static_cast<char>('0' + ((byte >> 3) & 7));
        text += static_cast<char>('0' + (byte & 7));
        continue;
      }
      char escaped[2];
      text.append(escaped, static_cast<size_t>(putstringbyte(escaped, ch) - escaped));
    }
    text += ')';
    return text;
  }
  static const char hex[] = "0123456789ABCDEF";
  std::string text = "<FEFF";
  const auto putunit = [&](uint32_t unit) {
    for (int shift = 12; shift >= 0; shift -= 4) text += hex[(unit >> shift) & 0xF];
  };
  for (size_t pos = 0; pos < utf8.size();) {
    int32_t cp = decodeutf8(utf8, pos);
    if (cp < 0) cp = 0xFFFD;
    if (cp >= 0x10000) {
      // A surrogate pair: U+1F600 leaves 0xF600, written as D83D DE00.
      const uint32_t v = static_cast<uint32_t>(cp) - 0x10000;
      putunit(0xD800 + (v >> 10));
      putunit(0xDC00 + (v & 0x3FF));
    } else {
      putunit(static_cast<uint32_t>(cp));
    }
  }
  text += '>';
  return text;
}

std::string pdfname(std::string_view name) {
  static const char hex[] = "0123456789ABCDEF";
  std::string text;
  text.reserve(name.size());
  for (char ch : name) {
    const auto byte = static_cast<unsigned char>(ch);
    if (byte < '!' || byte > '~' || std::strchr("()<>[]{}/%#", ch) != nullptr) {
      text += '#';
      text += hex[byte >> 4];
      text += hex[byte & 0xF];
    } else {
      text += ch;
    }
  }
  return text;
}

std::string ReplaceText(std::string Text, std::string_view TextToReplace,
                        std::string_view NewText) {
  // An empty search text would be found at the same place without end.
  if (TextToReplace.empty()) return Text;
  size_t found = Text.find(TextToReplace);
  if (found == std::string::npos) return Text;
  // Build the result in one pass; the inserted text is never searched again.
  std::string result;
  result.reserve(Text.size() + Text.size() / 8 + NewText.size());
  size_t from = 0;
  while (found != std::string::npos) {
    result.append(Text, from, found - from);
    result.append(NewText);
    from = found + TextToReplace.size();
    found = Text.find(TextToReplace, from);
  }
  result.append(Text, from, std::string::npos);
  return result;
}
