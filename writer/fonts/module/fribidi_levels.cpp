/*
 * Finds the direction of text by the Unicode bidirectional algorithm, through FriBidi. Both
 * functions start from the characters' bidi types: one resolves an embedding level per character
 * for a paragraph direction the caller fixes, the other reads the direction from the text itself.
 */
#include <fribidi.h>

#include "fonts/module/font_library.h"

bool bidilevels(const uint32_t* text, size_t length, bool righttoleft,
                std::vector<uint8_t>& levels) {
  std::vector<FriBidiCharType> types(length);
  std::vector<FriBidiBracketType> brackets(length);
  std::vector<FriBidiLevel> resolved(length);
  const auto n = static_cast<FriBidiStrIndex>(length);
  fribidi_get_bidi_types(text, n, types.data());
  fribidi_get_bracket_types(text, n, types.data(), brackets.data());
  FriBidiParType direction = righttoleft ? FRIBIDI_PAR_RTL : FRIBIDI_PAR_LTR;
  levels.assign(length, 0);
  // The result is the highest level plus one, so 0 means failure, and `levels` then stays all
  // zeros.
  if (fribidi_get_par_embedding_levels_ex(types.data(), brackets.data(), n, &direction,
                                          resolved.data()) == 0) {
    return false;
  }
  for (size_t i = 0; i < length; ++i) levels[i] = static_cast<uint8_t>(resolved[i]);
  return true;
}

int paragraphdirection(const uint32_t* text, size_t length) {
  std::vector<FriBidiCharType> types(length);
  fribidi_get_bidi_types(text, static_cast<FriBidiStrIndex>(length), types.data());
  const FriBidiParType direction =
      fribidi_get_par_direction(types.data(), static_cast<FriBidiStrIndex>(length));
  if (direction == FRIBIDI_PAR_RTL) return 2;
  if (direction == FRIBIDI_PAR_LTR) return 1;
  return 0;
}
