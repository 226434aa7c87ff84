// Line cutting for the output capture.
#include "line_splitter.h"

#include <cstring>

#include "utf8_repair.h"

namespace helper {
namespace {

// One byte past the limit is kept, so that a carriage return right after the first
// MAX_LOG_LINE_BYTES can still be recognised as the line's ending.
constexpr std::size_t GATHER_LIMIT = MAX_LOG_LINE_BYTES + 1;

// Capacity kept for the next line after a long one; more is released.
constexpr std::size_t KEPT_LINE_CAPACITY = 64 * 1024;

}  // namespace

void LineSplitter::consume(std::string_view bytes) {
  const char* at = bytes.data();
  const char* const end = at + bytes.size();
  while (at < end) {
    const auto* feed = static_cast<const char*>(std::memchr(at, '\n', static_cast<std::size_t>(end - at)));
    if (feed == nullptr) {
      gather(at, static_cast<std::size_t>(end - at));
      return;
    }
    gather(at, static_cast<std::size_t>(feed - at));
    complete(true);
    at = feed + 1;
  }
}

void LineSplitter::finish() {
  if (!line_.empty() || dropped_) complete(false);
}

void LineSplitter::gather(const char* bytes, std::size_t count) {
  const std::size_t room = GATHER_LIMIT - line_.size();
  if (count > room) {
    count = room;
    dropped_ = true;
  }
  line_.append(bytes, count);
}

void LineSplitter::complete(bool has_line_feed) {
  std::size_t length = line_.size();
  if (has_line_feed && !dropped_ && length > 0 && line_[length - 1] == '\r') --length;
  if (length > MAX_LOG_LINE_BYTES) {
    length = MAX_LOG_LINE_BYTES;
    length -= cut_character_length(std::string_view(line_.data(), length));
  }
  // One spare byte for the line feed the ring adds.
  std::string text;
  text.reserve(length + 1);
  text.assign(line_.data(), length);
  line_.clear();
  if (line_.capacity() > KEPT_LINE_CAPACITY) line_.shrink_to_fit();
  dropped_ = false;
  on_line_(replace_invalid_utf8(std::move(text)));
}

}  // namespace helper
