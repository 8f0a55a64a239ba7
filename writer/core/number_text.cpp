/*
 * Spells numbers through std::to_chars, which ignores the locale. Fixed4 values are split with
 * integer arithmetic, so their text is exact; doubles are printed at a chosen precision and then
 * trimmed.
 */
#include "core/number_text.h"

#include <charconv>
#include <cmath>

Fixed4 Fixed4FromInt(int64_t value) { return Fixed4{value * 10000}; }

Fixed4 Fixed4FromDouble(double value) {
  // nearbyint rounds in the current mode, which is to nearest, ties to even.
  return Fixed4{static_cast<int64_t>(std::nearbyint(value * 10000.0))};
}

double Fixed4ToDouble(Fixed4 value) { return static_cast<double>(value.tenthousandths) / 10000.0; }

std::string inttext(int64_t value) {
  char buf[24];
  auto result = std::to_chars(buf, buf + sizeof buf, value);
  return {buf, result.ptr};
}

std::string fixedtext(Fixed4 value) {
  const int64_t count = value.tenthousandths;
  // Work on the magnitude as unsigned so the most negative count is safe too.
  const uint64_t magnitude =
      count < 0 ? uint64_t{0} - static_cast<uint64_t>(count) : static_cast<uint64_t>(count);
  // The sign comes from the count, since -2500 has whole part 0 and must still give "-0.25".
  std::string text = count < 0 ? "-" : "";
  char buf[24];
  auto result = std::to_chars(buf, buf + sizeof buf, magnitude / 10000);
  text.append(buf, result.ptr);
  uint64_t fraction = magnitude % 10000;
  if (fraction != 0) {
    char digits[5] = {
        static_cast<char>('0' + fraction / 1000), static_cast<char>('0' + fraction / 100 % 10),
        static_cast<char>('0' + fraction / 10 % 10), static_cast<char>('0' + fraction % 10), 0};
    // A nonzero fraction stops the loop in time: 96000 leaves "6000", cut to "6", giving "9.6".
    size_t length = 4;
    while (digits[length - 1] == '0') --length;
    text += '.';
    text.append(digits, length);
  }
  return text;
}

std::string doubletext(double value) {
  if (!std::isfinite(value)) return "0";
  // Room for the longest cases: 309 integer digits, or 338 fraction digits for the smallest
  // subnormal.
  char buf[400];
  // Fraction digits that leave 15 significant digits in all.
  int precision = 0;
  if (value != 0) {
    // 1234.5 has 4 integer digits, leaving 11; 0.05 counts as -1, giving 16.
    int integerdigits = static_cast<int>(std::floor(std::log10(std::fabs(value)))) + 1;
    precision = 15 - integerdigits;
    if (precision < 0) precision = 0;
  }
  auto result = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, precision);
  std::string text(buf, result.ptr);
  // Without a period the zeros are part of the number, as in "0" or 1e15.
  if (text.find('.') != std::string::npos) {
    while (text.back() == '0') text.pop_back();
    if (text.back() == '.') text.pop_back();
  }
  if (text == "-0") text = "0";
  return text;
}
