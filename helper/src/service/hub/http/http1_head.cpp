#include "http1_head.h"

namespace helper {

std::optional<HeadSpan> Http1HeadScanner::scan(std::string_view bytes) {
  for (; scanned_ < bytes.size(); ++scanned_) {
    scanned_ = bytes.find('\n', scanned_);
    if (scanned_ == std::string_view::npos) {
      scanned_ = bytes.size();
      break;
    }
    const std::size_t start = line_start_;
    std::size_t line_end = scanned_;
    if (line_end > start && bytes[line_end - 1] == '\r') --line_end;
    else if (scanned_ >= head_begin_) bare_lf_ = true;
    const bool empty_line = line_end == start;
    line_start_ = scanned_ + 1;
    if (!empty_line) continue;
    // Empty lines before the request line are skipped, as clients may send one after
    // a body; the first empty line after it ends the head.
    if (start == head_begin_) {
      head_begin_ = line_start_;
      continue;
    }
    return HeadSpan{head_begin_, ++scanned_, bare_lf_};
  }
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
