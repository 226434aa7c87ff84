// Threads for handlers that block (hashing a file, waiting for a process), so that the
// connection workers never wait for them. Threads start on demand, up to a limit, and
// end after a while idle.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace helper {

inline constexpr std::size_t BLOCKING_POOL_MAX_THREADS = 512;
inline constexpr std::chrono::seconds BLOCKING_POOL_IDLE_TIMEOUT{10};

class BlockingPool {
 public:
  BlockingPool() = default;
  BlockingPool(const BlockingPool&) = delete;
  BlockingPool& operator=(const BlockingPool&) = delete;
  // Runs what is queued, then joins every thread.
  ~BlockingPool();

  void post(std::function<void()> task);

  std::size_t thread_count() const;

 private:
  void work();

  mutable std::mutex lock_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> tasks_;
  std::vector<std::thread> threads_;  // finished threads are joined lazily or at the end
  std::vector<std::thread::id> finished_;
  std::size_t live_ = 0;
  std::size_t idle_ = 0;
  bool closing_ = false;
};

}  // namespace helper
