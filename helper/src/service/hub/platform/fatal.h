// Fatal errors: one diagnostic line on standard error, then the system's fail-fast
// termination with no cleanup.
#pragma once

#include <string_view>

namespace helper {

[[noreturn]] void fail_fast(std::string_view line);

}  // namespace helper
