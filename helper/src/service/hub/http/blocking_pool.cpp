#include "blocking_pool.h"

#include <thread>

namespace helper {

BlockingPool::BlockingPool()
    : BlockingPool([](std::function<void()> body) { std::thread(std::move(body)).detach(); }) {}

BlockingPool::BlockingPool(ThreadStarter start_thread) : start_thread_(std::move(start_thread)) {}

BlockingPool::~BlockingPool() {
  std::unique_lock guard(lock_);
  closing_ = true;
  wake_.notify_all();
  ended_.wait(guard, [this] { return live_ == 0; });
}

bool BlockingPool::post(std::function<void()> task) {
  std::lock_guard guard(lock_);
  tasks_.push_back(std::move(task));
  if (idle_ >= tasks_.size() || live_ >= BLOCKING_POOL_MAX_THREADS) {
    wake_.notify_one();
    return true;
  }
  // Counted only once the thread exists; it cannot end before the lock is released.
  // Detached: a thread that ends idle gives its handle back at once, not at the next post.
  try {
    start_thread_([this] { work(); });
  } catch (...) {
    if (live_ > 0) return true;  // a running thread takes the task when it is free
    tasks_.pop_back();
    return false;
  }
  ++live_;
  return true;
}

std::size_t BlockingPool::thread_count() const {
  std::lock_guard guard(lock_);
  return live_;
}

void BlockingPool::work() {
  std::unique_lock guard(lock_);
  for (;;) {
    if (!tasks_.empty()) {
      auto task = std::move(tasks_.front());
      tasks_.pop_front();
      guard.unlock();
      try {
        task();
      } catch (...) {
        // The task answers for its own failures; one that escapes ends only that task.
      }
      task = nullptr;  // what the task holds is released outside the lock
      guard.lock();
      continue;
    }
    if (closing_) break;
    ++idle_;
    const bool woke = wake_.wait_for(guard, BLOCKING_POOL_IDLE_TIMEOUT,
                                     [this] { return closing_ || !tasks_.empty(); });
    --idle_;
    if (!woke) break;
  }
  // The last touch of the pool: the destructor may run as soon as the lock is released.
  --live_;
  ended_.notify_all();
}

}  // namespace helper
