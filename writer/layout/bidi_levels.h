// The embedding levels and the display order of right-to-left text, where
// the writer resolves them itself. FriBidi resolves the rest, through the
// font services.
#pragma once

#include <cstdint>
#include <vector>

// The embedding levels of a right-to-left paragraph that holds only Hebrew
// or Arabic letters and marks (`marks`), digits, spaces and ASCII
// punctuation, as the bidirectional algorithm resolves them, without
// FriBidi. Returns false for any other text.
bool simplelevels(const std::vector<uint32_t>& text, const std::vector<uint8_t>& marks,
                  std::vector<uint8_t>& levels);

// The display order of a line whose characters (or clusters) have the
// embedding `levels`, in logical order: `order` gets their indices from the
// left. From the highest level down to the lowest odd one, every run at
// that level or above is reversed.
void displayorder(const std::vector<uint8_t>& levels, std::vector<uint32_t>& order);
