// A strict reader of what an HTTP/1 server wrote on one connection: status line, header
// lines and a body of exactly content-length bytes, reply after reply, and nothing after
// a reply that closes the connection.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace fuzz {

struct Http1ReplySeen {
  int status = 0;
  bool http10 = false;
  std::string body;
};

struct Http1Check {
  std::vector<Http1ReplySeen> replies;
  std::optional<std::string> fault;  // the first framing fault, with where it is
};

Http1Check check_http1_output(std::string_view output);

}  // namespace fuzz
