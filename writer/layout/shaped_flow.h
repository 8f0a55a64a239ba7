// The shaped flow: a line that must be shaped or holds right-to-left text,
// which the text flow (text_flow.h) hands here in UTF-8.
//
// A line is shaped when it holds a script whose letters change with their
// neighbours (Arabic, Syriac, Hebrew points, the Indic scripts, Thai, Lao,
// Khmer, Myanmar, ...), a combining mark, a joiner or a variation selector,
// or any right-to-left character. The line's embedding levels come from the
// Unicode bidirectional algorithm, its direction from its first strong
// character. Each character takes a font (a mark, a joiner or a character of
// the same script stays in the font of the one before when that font has
// it); runs of one font and one level are shaped with the whole line as
// context, word by word through a cache. The glyphs form clusters in
// logical order, which are wrapped by measured width as the other lines
// are, never inside a cluster; each drawn line is put in display order,
// right-to-left runs reversed, and set from the left margin, or flush with
// the right margin (as wide as the left one) when the line runs right to
// left. Glyphs are drawn where the shaper places them: TJ numbers for the
// horizontal moves, text rise for marks set above or below. A cluster's
// characters are shared among its glyphs, so that copying gives them back.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/character_sets.h"
#include "core/pdf_writer_state.h"
#include "fonts/font_services.h"
#include "layout/line_extent.h"
#include "layout/shaped_line.h"

// A glyph of a drawn line and where it is drawn, in thousandths of the
// font size from the line's start.
struct PlacedGlyph {
  uint32_t cluster = 0;
  uint32_t glyph = 0;  // within the cluster
  int64_t at = 0;
};

struct ShapedFlow {
  const Windows1252Converter* converter = nullptr;
  ShapedLine line;
  std::vector<uint32_t> order;       // a drawn line's clusters in display order
  std::vector<uint8_t> orderlevels;  // their levels, in logical order
  // A drawn line's clusters in the order they are drawn, with their origins.
  std::vector<std::pair<uint32_t, int64_t>> placed;
  std::vector<PlacedGlyph> drawn;  // and their glyphs
  // By place in `placed`: 1 for a cluster drawn as one glyph.
  std::vector<uint8_t> composite;
  ClusterShape shape;  // room for a cluster drawn as one glyph
  std::u32string clustertext;
  std::u32string clusterkey;
  std::string content;  // room for the drawn line
  size_t count = 0;     // clusters of the next piece; 0: an empty one
  bool hyphen = false;  // the next piece ends at a soft hyphen
  double scale = 1;     // the horizontal scale the piece drawn last was drawn at
};

// Readies the flow for a new line.
void startshapedline(ShapedFlow& flow);

// Measures the next piece of the shaped line `text` from `offset` on and
// returns how tall it is: the whole rest when it fits between the margins,
// otherwise cut at the last break within it (wherever it falls), or where
// the width runs out.
LineExtent nextshapedpiece(PdfWriterState& s, ShapedFlow& flow, std::string_view text,
                           size_t offset);

// Draws the piece measured last into the open page and returns the offset
// in `text` after it.
size_t drawshapedpiece(PdfWriterState& s, ShapedFlow& flow, std::string_view text);
