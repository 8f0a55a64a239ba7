// How text becomes part of a PDF file. One rule keeps any text from changing
// what a page draws or what a dictionary says: in a literal string, "(", ")"
// and "\\" take a backslash before them and CR and LF are written as \\r and
// \\n, where a reader would otherwise take them for the string's end, an
// escape or a line end; every other byte stands for itself. Every string the
// writer puts in a page or a dictionary passes putstringbyte().
#pragma once

#include <array>
#include <string>
#include <string_view>

// The letter written after a backslash for each byte of a literal string;
// 0 for a byte written as it is.
inline constexpr std::array<char, 256> kStringEscapes = [] {
  std::array<char, 256> table{};
  table['('] = '(';
  table[')'] = ')';
  table['\\'] = '\\';
  table['\r'] = 'r';
  table['\n'] = 'n';
  return table;
}();

// Writes a byte of a literal string, escaped by the rule above. Inline: it
// is called for every byte of drawn text.
inline char* putstringbyte(char* out, char byte) {
  const char escape = kStringEscapes[static_cast<unsigned char>(byte)];
  if (escape != 0) {
    *out++ = '\\';
    *out++ = escape;
  } else {
    *out++ = byte;
  }
  return out;
}

// Copies text that needs no escaping (operators, names, numbers).
char* putliteral(char* out, std::string_view text);

// Escapes `text` by the rule above, in place, filled from the end, so that
// a long line needs no second copy. For a line of Windows-1252 text the same
// as replacing "\\" by "\\\\", then "(" by "\\(", then ")" by "\\)" with
// ReplaceText.
void escapestring(std::string& text);

// Every occurrence of TextToReplace in Text replaced by NewText, searching on
// after each inserted text. An empty TextToReplace leaves Text unchanged.
std::string ReplaceText(std::string Text, std::string_view TextToReplace, std::string_view NewText);

// A document information value as a PDF string: all-ASCII text as a literal
// string with \, ( and ) escaped, CR and LF as \r and \n and other control
// characters as octal escapes; anything else as
// UTF-16BE with a byte-order mark in hexadecimal form. Invalid UTF-8
// sequences become U+FFFD.
std::string pdfstring(std::string_view utf8);

// A font name as a PDF name (without the slash): bytes outside "!".."~",
// the delimiters ( ) < > [ ] { } / % and # itself become #XX.
std::string pdfname(std::string_view name);
