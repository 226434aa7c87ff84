// The shared case tables as records; see shared_cases.h.
#include "shared_cases.h"

#include <cstdlib>
#include <stdexcept>

#include "case_table.h"

namespace test {
namespace {

// Folds only ASCII A–Z; every other byte is unchanged.
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Header names compare case-insensitively in ASCII, so "content-type" matches "Content-Type".
bool same_name(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (lower(a[i]) != lower(b[i])) return false;
  return true;
}

// "Name: value" as written in a table: the name, and the value without leading spaces.
std::pair<std::string, std::string> header_of(const std::string& line) {
  const std::size_t colon = line.find(':');
  if (colon == std::string::npos) throw std::runtime_error("header without a colon: " + line);
  std::size_t value = colon + 1;
  while (value < line.size() && line[value] == ' ') ++value;
  return {line.substr(0, colon), line.substr(value)};
}

// The "request" text is split at its first space, so "GET /a b" gives method "GET" and target "/a
// b"; the whole text stays as the case name.
RouteCase route_case(const CaseValue& row) {
  RouteCase c;
  c.name = row.at("request").bytes;
  const std::size_t space = c.name.find(' ');
  if (space == std::string::npos) throw std::runtime_error("route case without a target: " + c.name);
  c.method = c.name.substr(0, space);
  c.target = c.name.substr(space + 1);
  if (const CaseValue* headers = row.find("headers")) {
    for (const std::string& line : case_bytes_list(*headers)) c.headers.push_back(header_of(line));
  }
  if (const CaseValue* body = row.find("body")) c.body = case_bytes(*body);
  if (const CaseValue* wire = row.find("wire")) c.wire = wire->boolean;
  if (const CaseValue* h2 = row.find("h2")) c.h2 = h2->boolean;
  c.handler = row.text_or("handler");
  if (const CaseValue* params = row.find("params")) {
    const std::vector<std::string> pair = case_bytes_list(*params);
    // A params array of any other length is a mistake in the table.
    if (pair.size() != 2) throw std::runtime_error("params must be path and arg: " + c.name);
    c.params.emplace(pair[0], pair[1]);
  }
  // Rows that name a handler carry no status_line or reply; rows without one must carry both, or
  // at() throws.
  if (c.handler.empty()) {
    c.status_line = row.at("status_line").bytes;
    const std::size_t number = c.status_line.find(' ');
    // atoi stops at the next space, so "HTTP/1.1 404 Not Found" gives 404; a status line with no
    // space gives 0.
    c.status = number == std::string::npos ? 0 : std::atoi(c.status_line.c_str() + number + 1);
    c.reply = row.at("reply").bytes;
  }
  return c;
}

}  // namespace

// Returns the value of the first header whose name matches case-insensitively.
std::optional<std::string> RouteCase::header(std::string_view wanted) const {
  for (const auto& [name, value] : headers)
    if (same_name(name, wanted)) return value;
  return std::nullopt;
}

// A fixed Host line comes first, then the table's headers in order. Content-Length is added
// whenever a body is present, so an empty body gives "Content-Length: 0".
std::string RouteCase::http1_bytes() const {
  std::string bytes = method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
  for (const auto& [name, value] : headers) bytes += name + ": " + value + "\r\n";
  if (body) bytes += "Content-Length: " + std::to_string(body->size()) + "\r\n";
  bytes += "\r\n";
  if (body) bytes += *body;
  return bytes;
}

std::vector<RouteCase> route_cases() {
  std::vector<RouteCase> cases;
  const CaseValue file = read_case_file("routes.json");
  for (const CaseValue& row : file.at("requests").items) cases.push_back(route_case(row));
  return cases;
}

// Only the first "{port}" in each header value is replaced.
std::vector<std::pair<std::string, std::string>> BrowserGuardCase::headers_for(unsigned port) const {
  constexpr std::string_view PORT_MARK = "{port}";
  std::vector<std::pair<std::string, std::string>> replaced = headers;
  for (auto& [name, value] : replaced) {
    const std::size_t mark = value.find(PORT_MARK);
    if (mark != std::string::npos) value.replace(mark, PORT_MARK.size(), std::to_string(port));
  }
  return replaced;
}

std::vector<BrowserGuardCase> browser_guard_cases() {
  std::vector<BrowserGuardCase> cases;
  const CaseValue file = read_case_file("browser_guard.json");
  for (const CaseValue& row : file.at("requests").items) {
    BrowserGuardCase c;
    for (const std::string& line : case_bytes_list(row.at("headers"))) {
      // The case name joins the header lines with ", "; a row with no headers is named "no
      // header".
      c.name += (c.name.empty() ? "" : ", ") + line;
      c.headers.push_back(header_of(line));
    }
    if (c.name.empty()) c.name = "no header";
    c.refused = row.at("refused").boolean;
    cases.push_back(std::move(c));
  }
  return cases;
}

std::vector<MalformedHeadCase> malformed_head_cases() {
  std::vector<MalformedHeadCase> cases;
  const CaseValue file = read_case_file("malformed_heads.json");
  for (const CaseValue& row : file.at("heads").items)
    cases.push_back({row.at("name").bytes, case_bytes(row.at("request")), row.at("status_line").bytes});
  return cases;
}

std::vector<LineSplitCase> line_split_cases() {
  std::vector<LineSplitCase> cases;
  const CaseValue file = read_case_file("line_splitting.json");
  for (const CaseValue& row : file.at("cases").items) {
    // reads are stored twice: expanded into bytes, and as writes, where a repeat object stays as
    // its unit and count and any other read becomes one write with count 1.
    LineSplitCase c{row.at("name").bytes, {}, case_bytes_list(row.at("reads")), row.text_or("stdout"),
                    case_bytes_list(row.at("lines"))};
    for (const CaseValue& read : row.at("reads").items) {
      if (read.kind == CaseValue::Kind::object) {
        c.writes.push_back({read.at("repeat").bytes, read.at("count").integer});
      } else {
        c.writes.push_back({case_bytes(read), 1});
      }
    }
    cases.push_back(std::move(c));
  }
  return cases;
}

// GoogleTest calls these PrintTo overloads to print a parameter, so a failing case shows its name
// only.
void PrintTo(const RouteCase& c, std::ostream* out) { *out << c.name; }
void PrintTo(const BrowserGuardCase& c, std::ostream* out) { *out << c.name; }
void PrintTo(const MalformedHeadCase& c, std::ostream* out) { *out << c.name; }
void PrintTo(const LineSplitCase& c, std::ostream* out) { *out << c.name; }

// Each character that is not an ASCII letter or digit becomes '_', keeping the length: "GET /x"
// gives "GET__x".
std::string test_name(const std::string& text) {
  std::string name;
  for (const char c : text) {
    const bool word = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    name.push_back(word ? c : '_');
  }
  return name;
}

}  // namespace test
