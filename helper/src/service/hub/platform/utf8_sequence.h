// The well-formedness table of UTF-8, one byte at a time: which lead bytes start a
// sequence of how many bytes, and which bytes may follow. Shared by every UTF-8 check.
#pragma once

#include <cstdint>

namespace helper {

// Length of the sequence a lead byte starts, 0 for a byte that starts none.
constexpr int utf8_sequence_length(std::uint8_t lead) {
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

// Whether `byte` may stand at position `index` (1-based) of a sequence led by `lead`.
// Only the second byte has ranges narrower than 80..BF: they exclude overlong forms,
// surrogates and code points above U+10FFFF.
constexpr bool utf8_continues(std::uint8_t lead, int index, std::uint8_t byte) {
  std::uint8_t low = 0x80, high = 0xBF;
  if (index == 1) {
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  }
  return byte >= low && byte <= high;
}

}  // namespace helper
