#include "input/text_decoder.h"

#include <dlfcn.h>

#include <algorithm>
#include <cerrno>
#include <new>

#include "core/number_text.h"

namespace {

// iconv_open reports failure as (iconv_t)-1.
iconv_t const kNoDecoder =          // NOLINT(misc-misplaced-const)
    reinterpret_cast<iconv_t>(-1);  // NOLINT(performance-no-int-to-ptr)

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

void replacebyte(TextDecoder& d, int64_t at, std::string& utf8) {
  utf8.append(kReplacement);
  if (d.invalid == 0) d.firstinvalid = at;
  ++d.invalid;
}

// Runs iconv over `in` until it is used up or ends inside a character;
// returns how many bytes of `in` were taken.
size_t convert(TextDecoder& d, std::string_view in, int64_t start, std::string& utf8) {
  size_t taken = 0;
  char buffer[4096];
  while (taken < in.size()) {
    // iconv's prototype takes the input as char** although it never writes it.
    char* inp =
        const_cast<char*>(in.data() + taken);  // NOLINT(cppcoreguidelines-pro-type-const-cast)
    size_t inleft = in.size() - taken;
    char* outp = buffer;
    size_t outleft = sizeof buffer;
    const size_t result = iconv(d.cd, &inp, &inleft, &outp, &outleft);
    const int reason = errno;
    utf8.append(buffer, static_cast<size_t>(outp - buffer));
    taken = in.size() - inleft;
    if (result != static_cast<size_t>(-1) || reason == E2BIG) continue;
    if (reason == EINVAL) break;  // a character that goes on in the next block
    // EILSEQ, or anything else iconv cannot take: the byte is replaced.
    replacebyte(d, start + static_cast<int64_t>(taken), utf8);
    ++taken;
  }
  return taken;
}

// uchardet's entry points, as its header declares them.
struct Uchardet {
  void* (*create)() = nullptr;
  int (*handle)(void*, const char*, size_t) = nullptr;
  void (*end)(void*) = nullptr;
  const char* (*charset)(void*) = nullptr;
  void (*destroy)(void*) = nullptr;
  std::string problem;
};

template <typename Function>
bool entry(void* library, const char* name, Function& function) {
  function = reinterpret_cast<Function>(dlsym(library, name));
  return function != nullptr;
}

Uchardet loaduchardet() {
  Uchardet u;
  // Stays loaded for the rest of the process.
  void* library = dlopen("libuchardet.so.0", RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    const char* reason = dlerror();
    u.problem = reason != nullptr ? reason : "libuchardet.so.0 cannot be loaded";
    return u;
  }
  if (!entry(library, "uchardet_new", u.create) ||
      !entry(library, "uchardet_handle_data", u.handle) ||
      !entry(library, "uchardet_data_end", u.end) ||
      !entry(library, "uchardet_get_charset", u.charset) ||
      !entry(library, "uchardet_delete", u.destroy)) {
    u.problem = "libuchardet.so.0 lacks the detector's functions";
  }
  return u;
}

}  // namespace

bool isutf8name(std::string_view name) {
  std::string plain;
  for (const char c : name) {
    if (c == '-' || c == '_') continue;
    plain += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  }
  return plain == "utf8";
}

bool knownencoding(const std::string& name) {
  if (name.empty()) return false;
  iconv_t cd = iconv_open("UTF-8", name.c_str());
  if (cd == kNoDecoder) return false;
  iconv_close(cd);
  return true;
}

bool opendecoder(TextDecoder& d, const std::string& name, int64_t offset) {
  closedecoder(d);
  d.name = name;
  d.pending.clear();
  d.offset = offset;
  d.invalid = 0;
  d.firstinvalid = -1;
  d.cd = iconv_open("UTF-8", name.c_str());
  return d.cd != kNoDecoder;
}

TextDecoder::~TextDecoder() { closedecoder(*this); }

void closedecoder(TextDecoder& d) {
  if (d.cd != kNoDecoder) iconv_close(d.cd);
  d.cd = kNoDecoder;
}

void decodetext(TextDecoder& d, std::string_view bytes, std::string& utf8) {
  if (bytes.empty()) return;
  int64_t start = d.offset - static_cast<int64_t>(d.pending.size());
  d.offset += static_cast<int64_t>(bytes.size());
  if (!d.pending.empty()) {
    // Complete the waiting character with as few bytes as it needs: a
    // character is never longer than this.
    constexpr size_t kLongestCharacter = 16;
    const size_t joined = std::min(bytes.size(), kLongestCharacter);
    std::string head = d.pending;
    head.append(bytes.substr(0, joined));
    const size_t taken = convert(d, head, start, utf8);
    if (taken < d.pending.size()) {
      // Still unfinished: `bytes` is too short to end it.
      d.pending = head.substr(taken);
      d.pending.append(bytes.substr(joined));
      return;
    }
    const size_t used = taken - d.pending.size();
    d.pending.clear();
    bytes.remove_prefix(used);
    start += static_cast<int64_t>(taken);
  }
  const size_t taken = convert(d, bytes, start, utf8);
  d.pending.assign(bytes.substr(taken));
}

void finishdecoder(TextDecoder& d, std::string& utf8) {
  if (d.cd == kNoDecoder) return;
  for (size_t i = 0; i < d.pending.size(); ++i) {
    replacebyte(d, d.offset - static_cast<int64_t>(d.pending.size() - i), utf8);
  }
  d.pending.clear();
  // The closing sequence of an encoding with shift states.
  char buffer[64];
  char* outp = buffer;
  size_t outleft = sizeof buffer;
  iconv(d.cd, nullptr, nullptr, &outp, &outleft);
  utf8.append(buffer, static_cast<size_t>(outp - buffer));
}

std::string invalidbytesmessage(const TextDecoder& d, const std::string& inputname) {
  if (d.invalid == 0) return {};
  return "'" + inputname + "': " + inttext(d.invalid) + (d.invalid == 1 ? " byte" : " bytes") +
         " not valid in " + d.name + ", the first at byte offset " + inttext(d.firstinvalid) +
         ", drawn as U+FFFD.";
}

bool guessencoding(std::string_view sample, std::string& name, std::string& problem) {
  static const Uchardet uchardet = loaduchardet();
  if (!uchardet.problem.empty()) {
    problem = "Cannot detect the encoding: " + uchardet.problem + ".";
    return false;
  }
  void* detector = uchardet.create();
  if (detector == nullptr) throw std::bad_alloc();
  // 0 when the detector took the data; else it ran out of memory.
  const int result = uchardet.handle(detector, sample.data(), sample.size());
  uchardet.end(detector);
  const char* charset = uchardet.charset(detector);
  name = result == 0 && charset != nullptr ? charset : "";
  uchardet.destroy(detector);
  if (result != 0) throw std::bad_alloc();
  return true;
}
