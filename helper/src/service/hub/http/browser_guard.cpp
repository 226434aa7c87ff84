#include "browser_guard.h"

#include <boost/beast/core/string.hpp>
#include <charconv>

namespace helper {

bool is_local_authority(std::string_view authority, std::uint16_t port) {
  std::string_view host = authority;
  std::size_t colon = authority.find(':');
  if (colon != std::string_view::npos) {
    host = authority.substr(0, colon);
    std::string_view digits = authority.substr(colon + 1);
    unsigned value = 0;
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // With port 47890, "localhost:47890" passes, while "localhost:" (no digits),
    // "localhost:47890x" (trailing bytes) and "localhost:8080" (wrong port) all fail.
    if (digits.empty() || error != std::errc() || end != digits.data() + digits.size() || value != port)
      return false;
  }
  return host == "127.0.0.1" || boost::beast::iequals(host, "localhost");
}

void BrowserGuard::see_header(std::string_view name, std::string_view value) {
  if (boost::beast::iequals(name, "origin")) {
    refused_ = true;
  } else if (boost::beast::iequals(name, "sec-fetch-site")) {
    if (value != "none") refused_ = true;
  } else if (boost::beast::iequals(name, "host")) {
    see_authority(value);
  }
}

void BrowserGuard::see_authority(std::string_view value) {
  if (!is_local_authority(value, port_)) host_refused_ = true;
}

void BrowserGuard::see_target_authority(std::string_view value) {
  target_authority_seen_ = true;
  if (!is_local_authority(value, port_)) target_authority_refused_ = true;
}

Reply browser_guard_reply() {
  return Reply{403, TEXT_PLAIN_UTF8, std::string_view("Cross-origin requests are not allowed")};
}

}  // namespace helper
