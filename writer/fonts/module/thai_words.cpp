#include <thai/thwbrk.h>

#include "fonts/module/font_library.h"

namespace {

// libthai's word breaker with its dictionary, read once per process with
// the first Thai line (while a line on another thread waits) and shared:
// libthai lets threads find breaks with one breaker at once, as long as it
// is made and deleted under a lock (th_brk_new's documentation), here the
// guard of this static. Never deleted: a conversion on another thread may
// still use it. Null when there is no dictionary.
ThBrk* sharedthaibreaker() {
  static ThBrk* const brk = th_brk_new(nullptr);
  return brk;
}

}  // namespace

bool thaibreaks(const uint32_t* text, size_t length, std::vector<uint8_t>& breaks) {
  breaks.assign(length, 0);
  ThBrk* const brk = sharedthaibreaker();
  if (brk == nullptr) return false;
  std::vector<thwchar_t> wide(text, text + length);
  wide.push_back(0);
  std::vector<int> positions(length + 1);
  const int found = th_brk_wc_find_breaks(brk, wide.data(), positions.data(), positions.size());
  for (int i = 0; i < found; ++i) {
    const auto at = static_cast<size_t>(positions[static_cast<size_t>(i)]);
    if (at > 0 && at < length) breaks[at] = 1;
  }
  return true;
}
