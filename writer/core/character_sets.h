// Character sets: UTF-8 and UTF-16 decoding, and UTF-8 lines to Windows-1252,
// the character set of the standard fonts. Used by the input reader.
#pragma once

#include <iconv.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// Decodes one UTF-8 sequence at text[pos] as RFC 3629 defines it (no overlong
// forms, no surrogates, nothing above U+10FFFF). On success returns the code
// point and advances pos; on an invalid sequence returns -1 and advances pos
// past the longest invalid prefix (at least one byte).
// Inline: it is called for every character of a text beyond ASCII.
inline int32_t decodeutf8(std::string_view text, size_t& pos) {
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(pos);
  if (lead < 0x80) {
    ++pos;
    return lead;
  }
  size_t length = 0;
  int32_t value = 0;
  // The allowed range of the second byte narrows for E0, ED, F0 and F4.
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    value = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    value = lead & 0x0F;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    value = lead & 0x07;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    ++pos;
    return -1;
  }
  for (size_t i = 1; i < length; ++i) {
    if (pos + i >= text.size()) {
      pos += i;
      return -1;
    }
    const unsigned char next = byte(pos + i);
    const unsigned char lo = i == 1 ? low : 0x80;
    const unsigned char hi = i == 1 ? high : 0xBF;
    if (next < lo || next > hi) {
      pos += i;
      return -1;
    }
    value = (value << 6) | (next & 0x3F);
  }
  pos += length;
  return value;
}

// Converts UTF-8 lines to Windows-1252 with the system's iconv table.
struct Windows1252Converter {
  // Code point and byte of every character Windows-1252 has above ASCII,
  // sorted by code point; read from iconv when the converter is opened.
  std::vector<std::pair<int32_t, char>> table;
  // The byte of every character up to U+2122, the highest the table has,
  // or -1.
  std::vector<int16_t> bytes;
  // Opened with the first line that needs the table, so that a text in
  // ASCII never loads the system's character set module. `problem` is why
  // it could not be opened (0 when it was).
  bool opened = false;
  int problem = 0;
};

// Fills the table. Returns 0, or the reason it could not: EINVAL when the
// system has no Windows-1252 table.
int openconverter(Windows1252Converter& c);

// The failure message for openconverter()'s reason.
std::string convertermessage(int problem);

enum class LineCharacters {
  windows1252,  // Windows-1252 bytes, or bytes taken as such
  beyond,       // UTF-8 holding a character Windows-1252 lacks, none that needs shaping
  shaped,       // UTF-8 holding a character Windows-1252 lacks and one that needs shaping
};

// Whether a character makes its line shaped: combining marks, joiners and
// direction controls, and the scripts whose letters change with their
// neighbours.
bool needsshaping(uint32_t cp);

// A line that is valid UTF-8 and holds a multi-byte sequence is converted in
// place to Windows-1252 when that has all its characters; one holding a
// character Windows-1252 lacks is left as it is and called `beyond`, or
// `shaped` when a character of it needs shaping (the line is decoded
// once, for both). The converter is opened with the first such line; when
// it cannot be, c.problem says why and the line stays as it is. Any other
// line is left byte for byte.
LineCharacters towindows1252(Windows1252Converter& c, std::string& line);

// The Windows-1252 byte of a character (ASCII included), or -1 when it has
// none. The converter must be open.
int windowsbyte(const Windows1252Converter& c, int32_t cp);

// Converts a `beyond` line to Windows-1252, each character it lacks
// becoming one "?". Returns the number of characters replaced.
int64_t replacebeyond1252(const Windows1252Converter& c, std::string& line);

// Decodes UTF-16 text, block by block, into UTF-8. An unpaired surrogate and
// a final odd byte each become U+FFFD, which Windows-1252 then lacks.
struct Utf16Decoder {
  bool bigendian = false;
  int oddbyte = -1;            // a byte waiting for its partner, or -1
  uint32_t highsurrogate = 0;  // a high surrogate waiting for its low one, or 0
};

void decodeutf16(Utf16Decoder& d, std::string_view bytes, std::string& utf8);
// Flushes what is still waiting at the end of the text.
void finishutf16(Utf16Decoder& d, std::string& utf8);

// Appends the UTF-8 form of a code point.
void appendutf8(std::string& out, uint32_t cp);
