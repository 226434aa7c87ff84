/*
 * Runs posted tasks on worker threads that start on demand, up to BLOCKING_POOL_MAX_THREADS, all
 * sharing one queue under lock_. Each worker drains the queue, then waits up to
 * BLOCKING_POOL_IDLE_TIMEOUT and ends if nothing arrived. A worker that ends this way records its
 * id in finished_, and the next post joins it outside the lock. The destructor sets closing_ and
 * wakes everyone; workers still empty the queue before they exit.
 */
#include "blocking_pool.h"

#include <algorithm>

namespace helper {

BlockingPool::~BlockingPool() {
  std::vector<std::thread> threads;
  {
    std::lock_guard guard(lock_);
    closing_ = true;
    threads.swap(threads_);
  }
  wake_.notify_all();
  for (auto& thread : threads) thread.join();
}

void BlockingPool::post(std::function<void()> task) {
  std::vector<std::thread> done;
  {
    std::lock_guard guard(lock_);
    tasks_.push_back(std::move(task));
    // Join threads that ended idle, so their records do not pile up.
    for (auto id : finished_) {
      auto it = std::find_if(threads_.begin(), threads_.end(), [&](auto& t) { return t.get_id() == id; });
      if (it != threads_.end()) {
        done.push_back(std::move(*it));
        threads_.erase(it);
      }
    }
    finished_.clear();
    // A waiting worker can take the task when idle_ covers the queue. At the limit, the task stays
    // queued for the next worker that frees up.
    if (idle_ >= tasks_.size() || live_ >= BLOCKING_POOL_MAX_THREADS) {
      wake_.notify_one();
    } else {
      ++live_;
      threads_.emplace_back([this] { work(); });
    }
  }
  for (auto& thread : done) thread.join();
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
      task();
      guard.lock();
      continue;
    }
    if (closing_) break;
    ++idle_;
    bool woke = wake_.wait_for(guard, BLOCKING_POOL_IDLE_TIMEOUT,
                               [this] { return closing_ || !tasks_.empty(); });
    --idle_;
    if (!woke) break;
  }
  --live_;
  // While closing, the destructor joins every thread itself, so the id is not recorded.
  if (!closing_) finished_.push_back(std::this_thread::get_id());
}

}  // namespace helper
