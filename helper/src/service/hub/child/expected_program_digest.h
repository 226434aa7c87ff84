// The build-time digest of the one program the start route agrees to run.
#pragma once

#include <string_view>

namespace helper {

extern const char EXPECTED_PROGRAM_DIGEST_TEXT[65];

// 64 lowercase hexadecimal characters, fixed when the program is built.
inline const std::string_view EXPECTED_PROGRAM_DIGEST{EXPECTED_PROGRAM_DIGEST_TEXT, 64};

}  // namespace helper
