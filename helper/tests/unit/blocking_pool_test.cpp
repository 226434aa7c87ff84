// The pool for blocking handlers: tasks that block do not wait for each other.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "blocking_pool.h"

namespace helper {
namespace {

TEST(BlockingPool, BlockedTasksDoNotHoldUpLaterOnes) {
  constexpr int TASKS = 4;
  std::mutex lock;
  std::condition_variable changed;
  int running = 0;
  bool release = false;
  std::atomic<int> finished{0};
  {
    BlockingPool pool;
    for (int i = 0; i < TASKS; ++i) {
      pool.post([&] {
        std::unique_lock guard(lock);
        ++running;
        changed.notify_all();
        changed.wait(guard, [&] { return release; });
        ++finished;
      });
    }
    {
      // Every task is running at once: each got a thread of its own.
      std::unique_lock guard(lock);
      ASSERT_TRUE(changed.wait_for(guard, std::chrono::seconds(30), [&] { return running == TASKS; }));
      EXPECT_EQ(pool.thread_count(), static_cast<std::size_t>(TASKS));
      release = true;
      changed.notify_all();
    }
  }  // the destructor waits for every thread
  EXPECT_EQ(finished.load(), TASKS);
}

TEST(BlockingPool, AnIdleThreadTakesTheNextTask) {
  BlockingPool pool;
  std::atomic<int> done{0};
  pool.post([&] { ++done; });
  while (done.load() < 1) std::this_thread::yield();
  // Give the thread time to go idle, then post again: no second thread is needed.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  pool.post([&] { ++done; });
  while (done.load() < 2) std::this_thread::yield();
  EXPECT_EQ(pool.thread_count(), 1u);
}

}  // namespace
}  // namespace helper
