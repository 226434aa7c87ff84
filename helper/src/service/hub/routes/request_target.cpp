/*
 * Splits an HTTP request target into its form, its authority and its path without the query, and
 * checks that a target holds only bytes a URI may contain. parse_request_target tries three forms
 * in order: the origin form (a leading "/"), then the bare "*", then the absolute form, which
 * scheme_length recognises by a letter-led scheme followed by "://". Anything else yields the
 * default Other with empty views. The returned views point into the caller's target, so that text
 * must outlive the result.
 */
#include "request_target.h"

namespace helper {
namespace {

bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Letters, digits, the unreserved and reserved characters and "%" pass; every other byte fails,
// including space, control bytes and any byte from 0x80 up.
bool is_uri_character(char c) {
  if (is_alpha(c) || is_digit(c)) return true;
  switch (c) {
    case '-': case '.': case '_': case '~':                                          // unreserved
    case ':': case '/': case '?': case '#': case '[': case ']': case '@':            // gen-delims
    case '!': case '$': case '&': case '\'': case '(': case ')': case '*': case '+':  // sub-delims
    case ',': case ';': case '=':
    case '%':
      return true;
    default:
      return false;
  }
}

// The length of "scheme" in "scheme://", or 0 when the target does not start so.
std::size_t scheme_length(std::string_view target) {
  if (target.empty() || !is_alpha(target.front())) return 0;
  std::size_t n = 1;
  while (n < target.size() &&
         (is_alpha(target[n]) || is_digit(target[n]) || target[n] == '+' || target[n] == '-' || target[n] == '.'))
    ++n;
  return target.substr(n, 3) == "://" ? n : 0;
}

std::string_view without_query(std::string_view path) { return path.substr(0, path.find('?')); }

}  // namespace

RequestTarget parse_request_target(std::string_view target) {
  if (!target.empty() && target.front() == '/') return {TargetForm::Origin, {}, without_query(target)};
  if (target == "*") return {TargetForm::Asterisk, {}, {}};
  if (const std::size_t scheme = scheme_length(target); scheme != 0) {
    std::string_view rest = target.substr(scheme + 3);
    const std::size_t authority_end = rest.find_first_of("/?#");
    const std::string_view authority = rest.substr(0, authority_end);
    if (authority.empty()) return {};
    rest.remove_prefix(authority.size());
    // An empty path is the root; the fragment, if a client sent one, is not the path.
    std::string_view path = without_query(rest.substr(0, rest.find('#')));
    if (path.empty()) path = "/";
    return {TargetForm::Absolute, authority, path};
  }
  return {};
}

bool has_only_uri_characters(std::string_view target) {
  for (char c : target) {
    if (!is_uri_character(c)) return false;
  }
  return true;
}

}  // namespace helper
