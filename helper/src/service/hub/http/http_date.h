// The HTTP date of the current second, for the date header of every reply.
#pragma once

#include <string_view>

namespace helper {

// "Sun, 06 Nov 1994 08:49:37 GMT" for now; formatted once per second per thread.
std::string_view http_date_now();

// The same form for a given count of seconds since 1970 (UTC).
void format_http_date(long long unix_seconds, char (&out)[30]);

}  // namespace helper
