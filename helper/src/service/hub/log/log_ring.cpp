// The log ring: a fixed array of slots behind one lock.
#include "log_ring.h"

#include <utility>

namespace helper {

void LogRing::append(std::string line) {
  line.push_back('\n');
  std::string dropped;  // an evicted entry is freed after the lock is released
  {
    std::lock_guard<std::mutex> held(lock_);
    std::size_t slot;
    if (count_ < LOG_RING_CAPACITY) {
      slot = (oldest_ + count_) % LOG_RING_CAPACITY;
      ++count_;
    } else {
      slot = oldest_;
      oldest_ = (oldest_ + 1) % LOG_RING_CAPACITY;
    }
    dropped = std::exchange(entries_[slot], std::move(line));
  }
}

std::string LogRing::joined() const {
  std::lock_guard<std::mutex> held(lock_);
  std::size_t size = count_ == 0 ? 0 : count_ - 1;
  for (std::size_t i = 0; i < count_; ++i) size += entries_[(oldest_ + i) % LOG_RING_CAPACITY].size();
  std::string text;
  text.reserve(size);
  for (std::size_t i = 0; i < count_; ++i) {
    if (i > 0) text.push_back('\n');
    text += entries_[(oldest_ + i) % LOG_RING_CAPACITY];
  }
  return text;
}

LogRing& log_ring() {
  // Deliberately never destroyed: capture threads may still append while the process ends.
  static LogRing* const ring = new LogRing;
  return *ring;
}

void append_log(std::string line) { log_ring().append(std::move(line)); }

Reply logs_reply(const LogRing& ring) { return Reply{200, TEXT_PLAIN, ring.joined()}; }

Reply handle_logs() { return logs_reply(log_ring()); }

}  // namespace helper
