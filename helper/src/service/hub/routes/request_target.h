// The forms a request target takes on the wire, and the path that routing looks at.
#pragma once

#include <string_view>

namespace helper {

enum class TargetForm {
  Origin,    // "/path?query"
  Absolute,  // "scheme://authority/path?query"
  Asterisk,  // "*"
  Other,     // anything else, such as "ping" or "host:port": matches no route
};

struct RequestTarget {
  TargetForm form = TargetForm::Other;
  std::string_view authority;  // absolute-form only: stands in for Host
  std::string_view path;       // origin and absolute forms; without the query
};

RequestTarget parse_request_target(std::string_view target);

// True when every byte is one a URI may hold: unreserved, reserved or "%".
bool has_only_uri_characters(std::string_view target);

}  // namespace helper
