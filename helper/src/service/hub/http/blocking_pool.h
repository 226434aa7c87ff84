// Threads for handlers that block (hashing a file, waiting for a process), so that the
// connection workers never wait for them. Threads start on demand, up to a limit, and
// end after a while idle, releasing everything they hold.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>

namespace helper {

inline constexpr std::size_t BLOCKING_POOL_MAX_THREADS = 512;
inline constexpr std::chrono::seconds BLOCKING_POOL_IDLE_TIMEOUT{10};

class BlockingPool {
 public:
  BlockingPool() = default;
  BlockingPool(const BlockingPool&) = delete;
  BlockingPool& operator=(const BlockingPool&) = delete;
  // Runs what is queued, then waits until every thread has ended.
  ~BlockingPool();

  void post(std::function<void()> task);

  std::size_t thread_count() const;

 private:
  void work();

  mutable std::mutex lock_;
  std::condition_variable wake_;   // a task arrived, or the pool is closing
  std::condition_variable ended_;  // a thread ended
  std::deque<std::function<void()>> tasks_;
  std::size_t live_ = 0;
  std::size_t idle_ = 0;
  bool closing_ = false;
};

}  // namespace helper
