// The shared case tables as records, for the GoogleTest layers: routes.json,
// malformed_heads.json and line_splitting.json. See each file's "about".
#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace test {

struct RouteCase {
  std::string name;    // the request, for messages
  std::string method;
  std::string target;
  std::vector<std::pair<std::string, std::string>> headers;  // name, value as written
  std::optional<std::string> body;
  bool wire = true;  // false: only the route table can be asked this
  bool h2 = true;    // false: HTTP/1 only

  // Expected: the handler that answers ("ping", "logs", "stop", "start") ...
  std::string handler;
  std::optional<std::pair<std::string, std::string>> params;  // start: path, arg
  // ... or, when `handler` is empty, the refusal.
  std::string status_line;  // as HTTP/1.1 sends it
  int status = 0;           // the number in it
  std::string reply;

  // The value of the first header of that name (case-insensitive), if any.
  std::optional<std::string> header(std::string_view wanted) const;
  // The request as HTTP/1.1 bytes: the head with Host, the headers and, with a body,
  // its Content-Length.
  std::string http1_bytes() const;
};

struct MalformedHeadCase {
  std::string name;
  std::string request;
  std::string status_line;
};

struct LineSplitCase {
  // One write of the child: `unit` written `count` times in a row.
  struct Write {
    std::string unit;
    std::int64_t count = 1;
  };
  std::string name;
  std::vector<Write> writes;
  std::vector<std::string> reads;  // the same writes, each as the bytes it makes
  std::string stdout_bytes;
  std::vector<std::string> lines;
};

struct BrowserGuardCase {
  std::string name;  // the headers, for messages
  std::vector<std::pair<std::string, std::string>> headers;  // "{port}" not yet replaced
  bool refused = false;

  // The headers with "{port}" replaced by `port`.
  std::vector<std::pair<std::string, std::string>> headers_for(unsigned port) const;
};

// GoogleTest names a row by these in its messages and reports, not by its bytes.
void PrintTo(const RouteCase& c, std::ostream* out);
void PrintTo(const BrowserGuardCase& c, std::ostream* out);
void PrintTo(const MalformedHeadCase& c, std::ostream* out);
void PrintTo(const LineSplitCase& c, std::ostream* out);

std::vector<RouteCase> route_cases();
std::vector<BrowserGuardCase> browser_guard_cases();
std::vector<MalformedHeadCase> malformed_head_cases();
std::vector<LineSplitCase> line_split_cases();

// A case name as GoogleTest accepts it: letters, digits and underscores only.
std::string test_name(const std::string& text);

}  // namespace test
