#include "http1_head.h"

namespace helper {

std::optional<HeadSpan> Http1HeadScanner::scan(std::string_view bytes) {
  for (std::size_t lf; (lf = bytes.find('\n', scanned_)) != std::string_view::npos;) {
    const std::size_t start = line_start_;
    const bool crlf = lf > start && bytes[lf - 1] == '\r';
    const bool empty_line = lf - (crlf ? 1 : 0) == start;
    if (!crlf) bare_lf_ = true;
    scanned_ = line_start_ = lf + 1;
    if (!empty_line) continue;
    // Empty lines before the request line are skipped, as clients may send one after
    // a body; the first empty line after it ends the head.
    if (start == head_begin_) {
      head_begin_ = line_start_;
      bare_lf_ = false;  // only the head itself is handed to the parser
      continue;
    }
    return HeadSpan{head_begin_, scanned_, bare_lf_};
  }
  scanned_ = bytes.size();
  return std::nullopt;
}

std::string with_crlf_line_endings(std::string_view head) {
  std::string out;
  out.reserve(head.size() + head.size() / 16);
  for (std::size_t i = 0; i < head.size(); ++i) {
    if (head[i] == '\n' && (i == 0 || head[i - 1] != '\r')) out += '\r';
    out += head[i];
  }
  return out;
}

}  // namespace helper
