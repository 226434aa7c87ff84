// Shortest plain-decimal text of a double; see json_number_text.h.
#include "json_number_text.h"

#include <charconv>
#include <string_view>

namespace helper {

void append_float_text(std::string& out, double value) {
  // Scientific form gives the shortest round-trip digits; they are then laid out again
  // without the exponent.
  constexpr std::size_t SCIENTIFIC_TEXT_CAPACITY = 32;  // "-d.dddddddddddddddde-ddd" fits
  char text[SCIENTIFIC_TEXT_CAPACITY];
  const auto [end, error] = std::to_chars(text, text + sizeof text, value, std::chars_format::scientific);
  if (error != std::errc()) return;  // cannot happen: the buffer holds every double

  std::string_view scientific(text, static_cast<std::size_t>(end - text));
  if (!scientific.empty() && scientific.front() == '-') {
    out += '-';
    scientific.remove_prefix(1);
  }
  const std::size_t e = scientific.find('e');
  const std::string_view mantissa = scientific.substr(0, e);
  std::string_view exponent_text = scientific.substr(e + 1);  // "+03", "-324"
  const bool negative_exponent = exponent_text.front() == '-';
  exponent_text.remove_prefix(1);
  int exponent = 0;
  std::from_chars(exponent_text.data(), exponent_text.data() + exponent_text.size(), exponent);
  if (negative_exponent) exponent = -exponent;

  char digits[SCIENTIFIC_TEXT_CAPACITY];
  std::size_t digit_count = 0;
  for (const char c : mantissa) {
    if (c != '.') digits[digit_count++] = c;
  }
  const std::string_view all(digits, digit_count);

  if (exponent < 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-exponent - 1), '0');
    out += all;
    return;
  }
  const auto integer_digits = static_cast<std::size_t>(exponent) + 1;
  if (digit_count <= integer_digits) {
    out += all;
    out.append(integer_digits - digit_count, '0');
    out += ".0";
  } else {
    out += all.substr(0, integer_digits);
    out += '.';
    out += all.substr(integer_digits);
  }
}

}  // namespace helper
