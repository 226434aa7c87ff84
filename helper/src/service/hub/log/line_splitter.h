// Cuts a byte stream into log lines: at each line feed, without its line ending, with
// invalid UTF-8 replaced and overlong lines cut short.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace helper {

// The most bytes of one line that reach the log; the rest of a longer line is dropped,
// so a capture's memory stays bounded whatever the child writes.
inline constexpr std::size_t MAX_LOG_LINE_BYTES = 1024 * 1024;

class LineSplitter {
 public:
  using LineSink = std::function<void(std::string)>;

  explicit LineSplitter(LineSink on_line) : on_line_(std::move(on_line)) {}

  // Consumes the bytes of one read; hands every line they complete to the sink.
  void consume(std::string_view bytes);

  // The stream has ended: an unfinished last line is complete without its line feed.
  void finish();

 private:
  void gather(const char* bytes, std::size_t count);
  void complete(bool has_line_feed);

  LineSink on_line_;
  std::string line_;     // bytes gathered for the line being read, line feed excluded
  bool dropped_ = false;  // bytes of this line were dropped past the limit
};

}  // namespace helper
