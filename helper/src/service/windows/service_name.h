// The name under which the service control manager knows this program.
#pragma once

#include <string_view>

namespace helper {

inline constexpr std::string_view SERVICE_NAME = "TesselHelperService";

}  // namespace helper
