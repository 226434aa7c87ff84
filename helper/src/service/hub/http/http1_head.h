// Finds where an HTTP/1 request head ends in the bytes read so far. A line ends in CRLF
// or in a bare LF; the parser is handed the head with every line ending made CRLF.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace helper {

struct HeadSpan {
  std::size_t begin = 0;  // after any empty lines that came before the request line
  std::size_t end = 0;    // after the empty line that ends the head
  bool bare_lf = false;   // some line ends in a bare LF: the head needs with_crlf_line_endings
};

class Http1HeadScanner {
 public:
  // `bytes` is everything buffered so far; each call sees what the last one saw and
  // more, and scans only the new part.
  std::optional<HeadSpan> scan(std::string_view bytes);

 private:
  std::size_t scanned_ = 0;
  std::size_t line_start_ = 0;
  std::size_t head_begin_ = 0;
  bool bare_lf_ = false;
};

// `head` with each bare LF preceded by a CR.
std::string with_crlf_line_endings(std::string_view head);

}  // namespace helper
