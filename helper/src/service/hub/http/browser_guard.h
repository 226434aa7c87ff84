// Keeps web pages out: a browser can reach a loopback API through a cross-site request
// or DNS rebinding, and the start route runs programs. Local programs send none of the
// headers a browser adds, so they pass.
#pragma once

#include <cstdint>
#include <string_view>

#include "reply.h"

namespace helper {

class BrowserGuard {
 public:
  explicit BrowserGuard(std::uint16_t port) : port_(port) {}

  // Looks at one request header; the name is compared without regard to case.
  void see_header(std::string_view name, std::string_view value);
  // The HTTP/2 :authority pseudo-header, held to the same rule as Host.
  void see_authority(std::string_view value);
  // The authority of an absolute-form target, which takes the place of every Host.
  void see_target_authority(std::string_view value);

  bool refused() const {
    return refused_ || (target_authority_seen_ ? target_authority_refused_ : host_refused_);
  }

 private:
  std::uint16_t port_;
  bool refused_ = false;  // Origin or Sec-Fetch-Site
  bool host_refused_ = false;
  bool target_authority_seen_ = false;
  bool target_authority_refused_ = false;
};

// The reply to a request the guard refused.
Reply browser_guard_reply();

// True when `authority` is 127.0.0.1 or localhost (any case), with no port or `port`.
bool is_local_authority(std::string_view authority, std::uint16_t port);

}  // namespace helper
