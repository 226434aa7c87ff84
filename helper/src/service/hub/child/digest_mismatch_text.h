// The start route's answer to a program whose digest is not the built-in one.
#pragma once

#include <string>
#include <string_view>

namespace helper {

// Names the computed digest (empty when the file could not be read) and the expected one.
std::string digest_mismatch_text(std::string_view computed_digest, std::string_view expected_digest);

}  // namespace helper
