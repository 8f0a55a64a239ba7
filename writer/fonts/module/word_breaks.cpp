#include <unicode/ubrk.h>
#include <unicode/utf16.h>

#include "fonts/module/font_library.h"

// ICU's line breaker, made with a conversion's first run of text written
// without spaces and set on each stretch in turn. The dictionaries it reads
// are ICU's, loaded once per process and shared by every thread.
struct LineBreaker {
  UBreakIterator* iterator = nullptr;
  std::vector<UChar> units;      // the stretch in UTF-16
  std::vector<uint32_t> starts;  // by unit: the character it belongs to
};

void LineBreakerDeleter::operator()(LineBreaker* breaker) const {
  if (breaker->iterator != nullptr) ubrk_close(breaker->iterator);
  delete breaker;
}

namespace {

// ICU says memory ran out as a status; any other failure leaves no break.
bool succeeded(UErrorCode status) {
  if (status == U_MEMORY_ALLOCATION_ERROR) outofmemory();
  return U_SUCCESS(status) != 0;
}

}  // namespace

bool wordbreaks(FontLibrary* lib, const uint32_t* text, size_t length,
                std::vector<uint8_t>& breaks) {
  breaks.assign(length, 0);
  if (length < 2) return true;
  if (!lib->linebreaker) {
    UErrorCode status = U_ZERO_ERROR;
    UBreakIterator* iterator = ubrk_open(UBRK_LINE, "", nullptr, 0, &status);
    if (!succeeded(status)) return false;
    lib->linebreaker.reset(new LineBreaker);
    lib->linebreaker->iterator = iterator;
  }
  LineBreaker& b = *lib->linebreaker;
  b.units.clear();
  b.starts.clear();
  for (size_t i = 0; i < length; ++i) {
    const uint32_t cp =
        text[i] > 0x10FFFF || (text[i] >= 0xD800 && text[i] < 0xE000) ? 0xFFFD : text[i];
    if (cp < 0x10000) {
      b.units.push_back(static_cast<UChar>(cp));
    } else {
      b.units.push_back(U16_LEAD(cp));
      b.units.push_back(U16_TRAIL(cp));
      b.starts.push_back(static_cast<uint32_t>(i));
    }
    b.starts.push_back(static_cast<uint32_t>(i));
  }
  UErrorCode status = U_ZERO_ERROR;
  ubrk_setText(b.iterator, b.units.data(), static_cast<int32_t>(b.units.size()), &status);
  if (!succeeded(status)) return false;
  for (int32_t at = ubrk_first(b.iterator); at != UBRK_DONE; at = ubrk_next(b.iterator)) {
    const auto unit = static_cast<size_t>(at);
    if (unit == 0 || unit >= b.units.size()) continue;
    // A break never falls inside a surrogate pair; a line ends before the
    // character the unit begins.
    breaks[b.starts[unit]] = 1;
  }
  return true;
}
