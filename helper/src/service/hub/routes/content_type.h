// The start route's content-type check.
#pragma once

#include <string_view>

namespace helper {

// True when `value` is visible ASCII and tabs only and parses as a media type
// "type/subtype *( OWS ; OWS name=value )" whose type is application and subtype json,
// compared without regard to case; parameters are ignored.
bool is_json_content_type(std::string_view value);

}  // namespace helper
