// The fonts, sizes, rotations and page sizes a person can choose, for the
// window's lists and the tool's options alike.
//
// The window offers fewer than the tool, on purpose: its lists are those of
// the original window, without the 270° rotation and without A4, so it
// shows only the entries marked `inwindow`.
#pragma once

#include <cstdint>

inline constexpr const char* kFontChoices[] = {"Courier", "Times-Roman", "Arial"};

inline constexpr int16_t kFontSizeChoices[] = {8, 10, 12, 14, 16, 18, 20};  // points

struct RotationChoice {
  int16_t degrees;
  bool inwindow;
};
inline constexpr RotationChoice kRotationChoices[] = {
    {0, true}, {90, true}, {180, true}, {270, false}, {360, true}};

struct PageSizeChoice {
  const char* name;     // the tool's name for it
  const char* caption;  // the window's list entry
  float pwidth;         // inches
  float pheight;        // inches
  bool inwindow;
};
inline constexpr PageSizeChoice kPageSizeChoices[] = {
    {"letter", "8.5\" x 11\"", 8.5F, 11.0F, true},
    {"legal", "8.5\" x 14\"", 8.5F, 14.0F, true},
    {"14x11", "14\" x 11\"", 14.0F, 11.0F, true},
    {"a4", "", 8.27F, 11.69F, false},
};
