#include "core/character_sets.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <cstring>

namespace {

// The highest character Windows-1252 has: U+2122, the trade mark sign.
constexpr int32_t kHighestWindows1252 = 0x2122;

}  // namespace

std::string convertermessage(int problem) {
  if (problem == EINVAL) return "Cannot convert text: this system has no Windows-1252 table.";
  if (problem == ENOMEM) return "Not enough memory.";
  // Made once, by the first caller on any thread, and only read after.
  static const locale_t c_locale = newlocale(LC_ALL_MASK, "C", nullptr);
  return std::string("Cannot convert text: ") +
         (c_locale != nullptr ? strerror_l(problem, c_locale) : "error");
}

int openconverter(Windows1252Converter& c) {
  // Ask the system's table which character each byte from 0x80 up stands for;
  // bytes the table leaves undefined stand for nothing.
  iconv_t cd = iconv_open("UTF-8", "WINDOWS-1252");
  // iconv_open reports failure as (iconv_t)-1.
  if (cd == reinterpret_cast<iconv_t>(-1)) {  // NOLINT(performance-no-int-to-ptr)
    // iconv_open says EINVAL also when it could not open its module, for
    // want of a descriptor, say: look for the reason.
    const int reason = errno;
    const int probe = open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (probe < 0) return errno;
    close(probe);
    // Or for want of memory to load it: a module and its tables take far
    // less than this.
    constexpr size_t kRoom = size_t{4} << 20;
    void* room =
        mmap(nullptr, kRoom, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (room == MAP_FAILED) return ENOMEM;
    munmap(room, kRoom);
    return reason;
  }
  c.table.clear();
  for (int b = 0x80; b <= 0xFF; ++b) {
    char in = static_cast<char>(b);
    char out[8];
    char* inp = &in;
    size_t inleft = 1;
    char* outp = out;
    size_t outleft = sizeof out;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    if (iconv(cd, &inp, &inleft, &outp, &outleft) == static_cast<size_t>(-1)) continue;
    size_t pos = 0;
    const int32_t cp = decodeutf8(std::string_view(out, static_cast<size_t>(outp - out)), pos);
    // A byte that only maps back to its own C1 control is no character.
    if (cp >= 0xA0 || (cp >= 0x80 && cp != b)) {
      c.table.emplace_back(cp, static_cast<char>(b));
    }
  }
  iconv_close(cd);
  std::sort(c.table.begin(), c.table.end());
  c.bytes.assign(kHighestWindows1252 + 1, -1);
  for (int32_t b = 0; b < 0x80; ++b) c.bytes[static_cast<size_t>(b)] = static_cast<int16_t>(b);
  for (const auto& [cp, byte] : c.table) {
    if (cp <= kHighestWindows1252) {
      c.bytes[static_cast<size_t>(cp)] = static_cast<int16_t>(static_cast<unsigned char>(byte));
    }
  }
  return c.table.empty() ? EINVAL : 0;
}

int windowsbyte(const Windows1252Converter& c, int32_t cp) {
  if (cp < 0x80) return cp;
  if (cp > kHighestWindows1252 || c.bytes.empty()) return -1;
  return c.bytes[static_cast<size_t>(cp)];
}

namespace {

// Converts a valid UTF-8 line in place, from its first byte above ASCII;
// characters Windows-1252 lacks become "?". Returns how many did. Each
// character becomes one byte, so the line shrinks and is converted where it
// stands, without a second copy of a long line.
int64_t convertline(const Windows1252Converter& c, std::string& line, size_t first) {
  int64_t replaced = 0;
  size_t written = first;
  for (size_t pos = first; pos < line.size();) {
    const char byte = line[pos];
    if (static_cast<unsigned char>(byte) < 0x80) {
      line[written++] = byte;
      ++pos;
      continue;
    }
    const int windows = windowsbyte(c, decodeutf8(line, pos));
    if (windows >= 0) {
      line[written++] = static_cast<char>(windows);
    } else {
      line[written++] = '?';
      ++replaced;
    }
  }
  line.resize(written);
  return replaced;
}

// The first byte above ASCII, or the line's length.
size_t firstbeyondascii(const std::string& line) {
  size_t first = 0;
  while (first < line.size() && static_cast<unsigned char>(line[first]) < 0x80) ++first;
  return first;
}

}  // namespace

namespace {

bool within(uint32_t cp, uint32_t first, uint32_t last) { return cp >= first && cp <= last; }

}  // namespace

bool needsshaping(uint32_t cp) {
  if (cp < 0x0300) return false;
  // Greek and Cyrillic, and the symbols, CJK and Hangul between the
  // ranges below, answered at once: they are most of such text.
  if (cp >= 0x0370 && cp < 0x0590) return within(cp, 0x0483, 0x0489);
  if ((cp >= 0x2100 && cp < 0xA800) || (cp >= 0xAC00 && cp < 0xFB1D)) return false;
  return within(cp, 0x0300, 0x036F) ||  // combining diacritical marks
         within(cp, 0x0483, 0x0489) ||  // Cyrillic combining marks
         within(cp, 0x0590, 0x08FF) ||  // Hebrew, Arabic, Syriac, Thaana, N'Ko, ...
         within(cp, 0x0900, 0x0DFF) ||  // Devanagari to Sinhala
         within(cp, 0x0E00, 0x0FFF) ||  // Thai, Lao, Tibetan
         within(cp, 0x1000, 0x109F) ||  // Myanmar
         within(cp, 0x1700, 0x18AF) ||  // Philippine scripts, Khmer, Mongolian
         within(cp, 0x1900, 0x1CFF) ||  // Limbu to Vedic extensions
         within(cp, 0x1DC0, 0x1DFF) ||  // combining marks supplement
         within(cp, 0x200B, 0x200F) || within(cp, 0x202A, 0x202E) ||
         within(cp, 0x2066, 0x2069) ||    // joiners and direction controls
         within(cp, 0x20D0, 0x20FF) ||    // combining marks for symbols
         within(cp, 0xA800, 0xA8FF) ||    // Syloti Nagri to Devanagari extended
         within(cp, 0xA900, 0xAAFF) ||    // Kayah Li to Tai Viet, Myanmar extended
         within(cp, 0xABC0, 0xABFF) ||    // Meetei Mayek
         within(cp, 0xFB1D, 0xFDFF) ||    // Hebrew and Arabic presentation forms
         within(cp, 0xFE00, 0xFE0F) ||    // variation selectors
         within(cp, 0xFE20, 0xFE2F) ||    // combining half marks
         within(cp, 0xFE70, 0xFEFF) ||    // Arabic presentation forms
         within(cp, 0x10800, 0x11FFF) ||  // right-to-left and Brahmic scripts of the SMP
         within(cp, 0x1E800, 0x1EFFF) ||  // Adlam, ...
         within(cp, 0x1F1E6, 0x1F1FF) ||  // regional indicators: flags
         within(cp, 0x1F3FB, 0x1F3FF) ||  // skin tones
         within(cp, 0xE0000, 0xE0FFF);    // tags and variation selectors
}

LineCharacters towindows1252(Windows1252Converter& c, std::string& line) {
  const size_t first = firstbeyondascii(line);
  if (first == line.size()) return LineCharacters::windows1252;
  if (!c.opened) {
    c.opened = true;
    c.problem = openconverter(c);
  }
  if (c.problem != 0) return LineCharacters::windows1252;
  // A line that is not UTF-8 keeps its bytes: look before changing any.
  bool beyond = false;
  bool shaped = false;
  for (size_t pos = first; pos < line.size();) {
    if (static_cast<unsigned char>(line[pos]) < 0x80) {
      ++pos;
      continue;
    }
    const int32_t cp = decodeutf8(line, pos);
    if (cp < 0) return LineCharacters::windows1252;
    if (!beyond && windowsbyte(c, cp) < 0) beyond = true;
    if (!shaped && needsshaping(static_cast<uint32_t>(cp))) shaped = true;
  }
  if (shaped) return LineCharacters::shaped;
  if (beyond) return LineCharacters::beyond;
  convertline(c, line, first);
  return LineCharacters::windows1252;
}

int64_t replacebeyond1252(const Windows1252Converter& c, std::string& line) {
  const size_t first = firstbeyondascii(line);
  if (first == line.size() || c.problem != 0) return 0;
  return convertline(c, line, first);
}

void appendutf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

namespace {

constexpr uint32_t kReplacement = 0xFFFD;

void putunit(Utf16Decoder& d, uint32_t unit, std::string& utf8) {
  if (d.highsurrogate != 0) {
    if (unit >= 0xDC00 && unit <= 0xDFFF) {
      appendutf8(utf8, 0x10000 + ((d.highsurrogate - 0xD800) << 10) + (unit - 0xDC00));
      d.highsurrogate = 0;
      return;
    }
    appendutf8(utf8, kReplacement);
    d.highsurrogate = 0;
  }
  if (unit >= 0xD800 && unit <= 0xDBFF) {
    d.highsurrogate = unit;
  } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
    appendutf8(utf8, kReplacement);
  } else {
    appendutf8(utf8, unit);
  }
}

}  // namespace

void decodeutf16(Utf16Decoder& d, std::string_view bytes, std::string& utf8) {
  size_t i = 0;
  const auto byteat = [&](size_t at) {
    return static_cast<uint32_t>(static_cast<unsigned char>(bytes[at]));
  };
  if (d.oddbyte >= 0 && !bytes.empty()) {
    const auto first = static_cast<uint32_t>(d.oddbyte);
    const uint32_t second = byteat(0);
    putunit(d, d.bigendian ? (first << 8 | second) : (second << 8 | first), utf8);
    d.oddbyte = -1;
    i = 1;
  }
  for (; i + 1 < bytes.size(); i += 2) {
    const uint32_t a = byteat(i);
    const uint32_t b = byteat(i + 1);
    putunit(d, d.bigendian ? (a << 8 | b) : (b << 8 | a), utf8);
  }
  if (i < bytes.size()) d.oddbyte = static_cast<int>(byteat(i));
}

void finishutf16(Utf16Decoder& d, std::string& utf8) {
  if (d.highsurrogate != 0) appendutf8(utf8, kReplacement);
  if (d.oddbyte >= 0) appendutf8(utf8, kReplacement);
  d.highsurrogate = 0;
  d.oddbyte = -1;
}
