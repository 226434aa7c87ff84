// Strict UTF-8 checking for captured lines: invalid sequences become U+FFFD rather
// than ending the capture.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace helper {

// `text` with each maximal subpart of an ill-formed sequence replaced by U+FFFD (the
// Unicode recommendation; truncated sequences, overlong forms, surrogates and code
// points above U+10FFFF are ill-formed). Valid text comes back unchanged, uncopied.
std::string replace_invalid_utf8(std::string text);

// How many bytes at the end of `text` are the start of a character that was cut off: a
// well-formed prefix of a sequence that lacks its last bytes. 0 when `text` ends whole.
std::size_t cut_character_length(std::string_view text);

}  // namespace helper
