// Replacement of ill-formed UTF-8 in captured lines, byte by byte along the shared table.
#include "utf8_repair.h"

#include <cstdint>

#include "utf8_sequence.h"

namespace helper {
namespace {

constexpr std::string_view REPLACEMENT_CHARACTER = "\xEF\xBF\xBD";

// Length of the well-formed sequence at `at`, or, as a negative number, of the maximal
// subpart that has to be replaced (at least one byte).
int scan(std::string_view text, std::size_t at) {
  const auto lead = static_cast<std::uint8_t>(text[at]);
  const int length = utf8_sequence_length(lead);
  if (length == 0) return -1;
  int taken = 1;
  while (taken < length && at + taken < text.size() &&
         utf8_continues(lead, taken, static_cast<std::uint8_t>(text[at + taken]))) {
    ++taken;
  }
  return taken == length ? length : -taken;
}

}  // namespace

std::string replace_invalid_utf8(std::string text) {
  std::size_t at = 0;
  // Fast path: most lines are ASCII or valid; nothing is copied for them.
  while (at < text.size()) {
    if (static_cast<std::uint8_t>(text[at]) < 0x80) {
      ++at;
      continue;
    }
    const int length = scan(text, at);
    if (length < 0) break;
    at += static_cast<std::size_t>(length);
  }
  if (at == text.size()) return text;

  std::string repaired(text, 0, at);
  repaired.reserve(text.size() + REPLACEMENT_CHARACTER.size());
  while (at < text.size()) {
    const int length = scan(text, at);
    if (length > 0) {
      repaired.append(text, at, static_cast<std::size_t>(length));
      at += static_cast<std::size_t>(length);
    } else {
      repaired += REPLACEMENT_CHARACTER;
      at += static_cast<std::size_t>(-length);
    }
  }
  return repaired;
}

std::size_t cut_character_length(std::string_view text) {
  // A cut-off character is at most three bytes long; find its lead byte.
  for (std::size_t back = 1; back <= 3 && back <= text.size(); ++back) {
    const std::size_t at = text.size() - back;
    const auto byte = static_cast<std::uint8_t>(text[at]);
    if (byte >= 0x80 && byte <= 0xBF) continue;  // a continuation byte: look further back
    const int length = scan(text, at);
    // Cut off: well-formed so far, shorter than the lead byte asks, and ending the text.
    const bool cut = length < 0 && static_cast<std::size_t>(-length) == back &&
                     utf8_sequence_length(byte) > static_cast<int>(back);
    return cut ? back : 0;
  }
  return 0;
}

}  // namespace helper
