// What every reply of the server must look like, whichever protocol carries it: the
// reason phrases, the date format, and which bodies a reply to HEAD may leave out.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace fuzz {

// The standard reason phrase of a status, or nothing for a status the server never sends.
std::optional<std::string_view> reason_for(int status);

// "Sun, 06 Nov 1994 08:49:37 GMT", the one date form a server may send.
bool is_http_date(std::string_view value);

// The fixed body of a refusal that a HEAD request can get (no route takes HEAD), which
// such a reply announces in its content-length but leaves out.
std::optional<std::string_view> head_refusal_body(int status);

// Checks the bodies of the handler replies seen on the wire against the handler calls:
// each seen at most once, each one a call really made; with `in_call_order`, also seen
// in the order of the calls and every call answered. Returns the fault, if any.
std::optional<std::string> check_handler_replies(const std::vector<std::string>& seen,
                                                 const std::vector<std::string>& calls, bool in_call_order);

}  // namespace fuzz
