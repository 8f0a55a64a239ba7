// Number text: how the PDF objects and the page lines spell numbers. Plain
// decimal digits, no grouping, a period as the decimal separator whatever
// the locale.
#pragma once

#include <cstdint>
#include <string>

// Signed fixed-point number with four decimal places, held as a count of
// ten-thousandths. Used for the font size and the leading.
struct Fixed4 {
  int64_t tenthousandths = 0;
};

Fixed4 Fixed4FromInt(int64_t value);
// value x 10000, rounded to the nearest integer, ties to even.
Fixed4 Fixed4FromDouble(double value);
double Fixed4ToDouble(Fixed4 value);

std::string inttext(int64_t value);
// The exact value with the fewest digits: «10», «9.6», «0.5», «-0.25».
std::string fixedtext(Fixed4 value);
// Rounded to 15 significant digits, positional notation, no trailing zeros.
std::string doubletext(double value);
