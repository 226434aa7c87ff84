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
  // Starts `body` on a new detached thread; throws (as std::thread does) when it cannot.
  using ThreadStarter = std::function<void(std::function<void()> body)>;

  BlockingPool();
  // For tests: a starter that can fail on demand.
  explicit BlockingPool(ThreadStarter start_thread);
  BlockingPool(const BlockingPool&) = delete;
  BlockingPool& operator=(const BlockingPool&) = delete;
  // Runs what is queued, then waits until every thread has ended.
  ~BlockingPool();

  // Queues `task`. False when no thread exists or can be started to run it; the task is
  // then dropped and the caller answers for it. A task that throws ends only itself.
  bool post(std::function<void()> task);

  std::size_t thread_count() const;

 private:
  void work();

  ThreadStarter start_thread_;
  mutable std::mutex lock_;
  std::condition_variable wake_;   // a task arrived, or the pool is closing
  std::condition_variable ended_;  // a thread ended
  std::deque<std::function<void()>> tasks_;
  std::size_t live_ = 0;
  std::size_t idle_ = 0;
  bool closing_ = false;
};

}  // namespace helper
