// Text in another encoding than UTF-8 or UTF-16: decoded into UTF-8 with the
// system's iconv, block by block, and, for --encoding auto, the encoding
// told from the first bytes by the uchardet library, which is loaded only
// when a conversion asks for it. Used by the input reader.
#pragma once

#include <iconv.h>

#include <cstdint>
#include <string>
#include <string_view>

// The name that asks for the encoding to be detected.
inline constexpr std::string_view kDetectEncoding = "auto";

// How many bytes the detector looks at before it decides (fewer when the
// input is shorter).
inline constexpr size_t kDetectionSample = size_t{16} << 10;

// Decodes one encoding into UTF-8 across blocks: a character split between
// two blocks waits for its end. A byte that does not begin a valid
// character becomes U+FFFD; the count of such bytes and the first one's
// offset are kept for the warning.
struct TextDecoder {
  std::string name;                            // as given to iconv
  iconv_t cd = reinterpret_cast<iconv_t>(-1);  // NOLINT(performance-no-int-to-ptr)
  std::string pending;                         // the start of a character whose end is to come
  int64_t offset = 0;                          // input bytes taken so far (pending included)
  int64_t invalid = 0;                         // bytes replaced by U+FFFD
  int64_t firstinvalid = -1;

  TextDecoder() = default;
  ~TextDecoder();
  TextDecoder(const TextDecoder&) = delete;
  TextDecoder& operator=(const TextDecoder&) = delete;
};

// Whether `name` is UTF-8 under any of its spellings.
bool isutf8name(std::string_view name);

// Whether the system's iconv can decode `name` into UTF-8.
bool knownencoding(const std::string& name);

// Opens the decoder for `name`, counting input offsets from `offset`.
// Returns false when iconv does not know the name.
bool opendecoder(TextDecoder& d, const std::string& name, int64_t offset);
void closedecoder(TextDecoder& d);

// Appends the UTF-8 text of `bytes` to `utf8`.
void decodetext(TextDecoder& d, std::string_view bytes, std::string& utf8);
// Flushes the end of the text: an unfinished character becomes U+FFFD.
void finishdecoder(TextDecoder& d, std::string& utf8);

// The warning for bytes replaced, naming the input `inputname`; empty when
// every byte was valid.
std::string invalidbytesmessage(const TextDecoder& d, const std::string& inputname);

// Asks uchardet which encoding `sample` is in. Returns its name for iconv
// ("" when the detector could not tell), or false with `problem` set when
// the library could not be loaded.
bool guessencoding(std::string_view sample, std::string& name, std::string& problem);
