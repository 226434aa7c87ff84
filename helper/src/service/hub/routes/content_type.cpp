/*
 * Decides whether a Content-Type value names application/json. Control characters and bytes
 * outside ASCII are rejected first; then a Cursor reads the type, a slash, the subtype, and any
 * number of semicolon-led name=value parameters, each value a token or a quoted string. Any syntax
 * error returns false, and only the type and subtype are compared, without regard to case.
 */
#include "content_type.h"

#include <boost/beast/core/string.hpp>
#include <cctype>

namespace helper {
namespace {

bool is_token_char(char c) {
  if (std::isalnum(static_cast<unsigned char>(c))) return true;
  switch (c) {
    case '!': case '#': case '$': case '%': case '&': case '\'': case '*': case '+':
    case '-': case '.': case '^': case '_': case '`': case '|': case '~':
      return true;
    default:
      return false;
  }
}

// A cursor over the header value; each read_* consumes what it matched.
struct Cursor {
  std::string_view rest;

  std::string_view read_token() {
    std::size_t n = 0;
    while (n < rest.size() && is_token_char(rest[n])) ++n;
    std::string_view token = rest.substr(0, n);
    rest.remove_prefix(n);
    return token;
  }
  bool read(char c) {
    if (rest.empty() || rest.front() != c) return false;
    rest.remove_prefix(1);
    return true;
  }
  void skip_white() {
    while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t')) rest.remove_prefix(1);
  }
  // Consumes an opening quote through its closing quote; a backslash takes the next byte with it,
  // so an escaped quote does not end the string. It returns false when the value ends first.
  bool read_quoted_string() {
    if (!read('"')) return false;
    while (!rest.empty()) {
      char c = rest.front();
      rest.remove_prefix(1);
      if (c == '"') return true;
      if (c == '\\') {
        if (rest.empty()) return false;
        rest.remove_prefix(1);
      }
    }
    return false;
  }
};

bool is_visible_ascii_or_tab(std::string_view value) {
  for (char c : value) {
    auto byte = static_cast<unsigned char>(c);
    if (byte != '\t' && (byte < 0x20 || byte > 0x7e)) return false;
  }
  return true;
}

}  // namespace

bool is_json_content_type(std::string_view value) {
  if (!is_visible_ascii_or_tab(value)) return false;
  Cursor cursor{value};
  cursor.skip_white();
  std::string_view type = cursor.read_token();
  if (type.empty() || !cursor.read('/')) return false;
  std::string_view subtype = cursor.read_token();
  if (subtype.empty()) return false;
  for (;;) {
    cursor.skip_white();
    // Trailing white space ends the loop. For "application/json; charset=utf-8", the loop reads
    // one parameter, then stops here.
    if (cursor.rest.empty()) break;
    if (!cursor.read(';')) return false;
    cursor.skip_white();
    if (cursor.read_token().empty() || !cursor.read('=')) return false;
    if (!cursor.rest.empty() && cursor.rest.front() == '"') {
      if (!cursor.read_quoted_string()) return false;
    } else if (cursor.read_token().empty()) {
      return false;
    }
  }
  return boost::beast::iequals(type, "application") && boost::beast::iequals(subtype, "json");
}

}  // namespace helper
