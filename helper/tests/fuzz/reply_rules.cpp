/*
 * Stateless checks used by the fuzz targets on what the server wrote. Statuses map to reason
 * phrases through a fixed switch, a date is matched first against a character template and then by
 * its day and month names, HEAD refusals map to their fixed bodies, and handler reply bodies seen
 * on the wire are matched against the handler's own calls by set lookups.
 */
#include "reply_rules.h"

#include <cctype>
#include <set>

#include "counting_handlers.h"

namespace fuzz {

std::optional<std::string_view> reason_for(int status) {
  switch (status) {
    case 100: return "Continue";
    case 200: return "OK";
    case 400: return "Bad Request";
    case 403: return "Forbidden";
    case 405: return "Method Not Allowed";
    case 408: return "Request Timeout";
    case 413: return "Payload Too Large";
    case 414: return "URI Too Long";
    case 415: return "Unsupported Media Type";
    case 431: return "Request Header Fields Too Large";
    case 500: return "Internal Server Error";
    case 503: return "Service Unavailable";
    default: return std::nullopt;
  }
}

bool is_http_date(std::string_view value) {
  // "Www, DD Mmm YYYY HH:MM:SS GMT"
  static constexpr std::string_view SHAPE = "Aaa, 00 Aaa 0000 00:00:00 GMT";  // letters, digits, literals
  if (value.size() != SHAPE.size()) return false;
  for (std::size_t i = 0; i < SHAPE.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(value[i]);
    // A and a each require a letter, 0 a digit, and every other template character itself, so a
    // date with a one-digit day already fails on its length.
    switch (SHAPE[i]) {
      case 'A':
      case 'a':
        if (!std::isalpha(c)) return false;
        break;
      case '0':
        if (!std::isdigit(c)) return false;
        break;
      default:
        if (value[i] != SHAPE[i]) return false;
    }
  }
  static const std::set<std::string_view> DAYS{"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
  static const std::set<std::string_view> MONTHS{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                 "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  // The day at 0..2 and the month at 8..10 must be real English abbreviations with exact case:
  // "sun" or "NOV" pass the template but fail here.
  return DAYS.count(value.substr(0, 3)) && MONTHS.count(value.substr(8, 3)) && value.substr(26) == "GMT";
}

std::optional<std::string_view> head_refusal_body(int status) {
  if (status == 405) return "HTTP method not allowed";
  if (status == 403) return "Cross-origin requests are not allowed";
  return std::nullopt;
}

std::optional<std::string> check_handler_replies(const std::vector<std::string>& seen,
                                                 const std::vector<std::string>& calls, bool in_call_order) {
  // A set, so a body returned by several calls is listed once; each body may still appear only
  // once on the wire.
  const std::set<std::string> called(calls.begin(), calls.end());
  std::set<std::string> answered;
  for (const auto& body : seen) {
    if (!called.count(body)) return "a reply carries \"" + body + "\", which no handler call returned";
    if (!answered.insert(body).second) return "the handler reply \"" + body + "\" was sent twice";
  }
  // Only with in_call_order must seen equal calls exactly, which also demands that every call was
  // answered; otherwise fewer replies than calls pass.
  if (in_call_order && seen != calls) {
    return "handler replies on the wire (" + std::to_string(seen.size()) + ") differ from the calls (" +
           std::to_string(calls.size()) + ") in number or order";
  }
  return std::nullopt;
}

}  // namespace fuzz
