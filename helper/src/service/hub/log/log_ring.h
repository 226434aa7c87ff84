// The bounded in-memory log of the companion program's standard-error lines, and the
// logs route that shows it.
#pragma once

#include <array>
#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>

#include "reply.h"

namespace helper {

inline constexpr std::size_t LOG_RING_CAPACITY = 100;

// The logs route's one header: plain text, with no charset parameter.
inline constexpr std::string_view TEXT_PLAIN = "text/plain";

// At most LOG_RING_CAPACITY entries, oldest first; each entry is one line and its line
// feed. Storage for every slot exists from construction, so an append never moves the
// other entries.
class LogRing {
 public:
  LogRing() = default;
  LogRing(const LogRing&) = delete;
  LogRing& operator=(const LogRing&) = delete;

  // Adds `line` and a line feed as the newest entry, dropping the oldest when full.
  void append(std::string line);

  // Every entry, oldest first, with one line feed between each two entries.
  std::string joined() const;

 private:
  mutable std::mutex lock_;  // guards everything below
  std::array<std::string, LOG_RING_CAPACITY> entries_;
  std::size_t oldest_ = 0;  // slot of the oldest entry
  std::size_t count_ = 0;
};

// The process-wide ring, created empty on first use and never destroyed.
LogRing& log_ring();

// Appends to the process-wide ring. Callable from any thread.
void append_log(std::string line);

// The logs route's reply for `ring`: status 200, Content-Type "text/plain", the entries.
Reply logs_reply(const LogRing& ring);

// The logs route: the process-wide ring's reply.
Reply handle_logs();

}  // namespace helper
