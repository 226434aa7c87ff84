// Frames one HTTP/1 reply head: status line, the handler's content type, then the
// lower-case framing headers every reply carries.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "reply.h"

namespace helper {

enum class ConnectionHeader { None, KeepAlive, Close };

// The standard reason phrase of `status`, or "" for a status the server never sends.
std::string_view reason_phrase(std::uint16_t status);

// Appends the head of `reply` to `out`. `http10` selects the "HTTP/1.0" status line.
void append_http1_reply_head(std::string& out, bool http10, const Reply& reply,
                             ConnectionHeader connection);

// The head of a reply with no body and no content type, for malformed requests.
void append_http1_error_head(std::string& out, bool http10, std::uint16_t status);

inline constexpr std::string_view HTTP1_CONTINUE = "HTTP/1.1 100 Continue\r\n\r\n";

}  // namespace helper
