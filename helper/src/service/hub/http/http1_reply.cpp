/*
 * Builds HTTP/1 reply heads as text appended to the caller's buffer. Each head has a status line
 * with Beast's reason phrase, then content-type for handler replies only, then content-length,
 * date, an optional connection header and the closing blank line. Error heads carry length 0 and
 * always ask to close.
 */
#include "http1_reply.h"

#include <ostream>  // the status header needs it and does not include it
#include <boost/beast/http/status.hpp>
#include <charconv>

#include "http_date.h"

namespace helper {
namespace {

namespace http = boost::beast::http;

void append_status_line(std::string& out, bool http10, std::uint16_t status) {
  out += http10 ? "HTTP/1.0 " : "HTTP/1.1 ";
  // Eight bytes hold any uint16_t, which has at most five digits, so to_chars always fits.
  char digits[8];
  auto end = std::to_chars(digits, digits + sizeof digits, status).ptr;
  out.append(digits, end);
  out += ' ';
  out += reason_phrase(status);
  out += "\r\n";
}

void append_framing(std::string& out, std::size_t content_length, ConnectionHeader connection) {
  out += "content-length: ";
  // Twenty-four bytes hold the twenty digits of the largest 64-bit size.
  char digits[24];
  auto end = std::to_chars(digits, digits + sizeof digits, content_length).ptr;
  out.append(digits, end);
  out += "\r\ndate: ";
  out += http_date_now();
  out += "\r\n";
  if (connection == ConnectionHeader::KeepAlive) out += "connection: keep-alive\r\n";
  if (connection == ConnectionHeader::Close) out += "connection: close\r\n";
  out += "\r\n";
}

}  // namespace

std::string_view reason_phrase(std::uint16_t status) {
  const auto known = http::int_to_status(status);
  // An unknown code gets an empty phrase, and the status line still keeps the space before its
  // CRLF.
  if (known == http::status::unknown) return "";
  const auto phrase = http::obsolete_reason(known);
  return {phrase.data(), phrase.size()};
}

void append_http1_reply_head(std::string& out, bool http10, const Reply& reply,
                             ConnectionHeader connection) {
  append_status_line(out, http10, reply.status);
  out += "content-type: ";
  out += reply.content_type;
  out += "\r\n";
  append_framing(out, reply.body_view().size(), connection);
}

void append_http1_error_head(std::string& out, bool http10, std::uint16_t status) {
  append_status_line(out, http10, status);
  append_framing(out, 0, ConnectionHeader::Close);
}

}  // namespace helper
