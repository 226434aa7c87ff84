// Paths from requests, as the file and process calls take them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "result.h"

namespace helper {

// `path` (UTF-8) made absolute against the current directory as GetFullPathNameW does,
// in the extended-length form when it is too long for the classic limit. Fails with
// the system error code, or ERROR_INVALID_NAME for a path holding a NUL character.
Result<std::wstring, std::uint32_t> full_path(std::string_view path);

}  // namespace helper
