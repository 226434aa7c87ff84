// The blocking pool when a thread cannot start or a task throws.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <system_error>
#include <thread>

#include "blocking_pool.h"

namespace helper {
namespace {

constexpr auto WAIT_LIMIT = std::chrono::seconds(30);

// Polls every millisecond and gives up after WAIT_LIMIT, so a task that never runs fails the test
// instead of hanging it.
bool wait_until(const std::function<bool()>& condition) {
  const auto deadline = std::chrono::steady_clock::now() + WAIT_LIMIT;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// Starts threads as the pool does, or fails as std::thread does when told to.
struct FailingStarter {
  // Read at each start, so a test can switch failing on and off after handing the starter to the
  // pool.
  std::atomic<bool>* fail;
  void operator()(std::function<void()> body) const {
    // The error std::thread reports when the system cannot start another thread.
    if (*fail) throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    std::thread(std::move(body)).detach();
  }
};

TEST(BlockingPoolFailure, AThreadThatCannotStartIsNotCountedAndItsTaskIsRefused) {
  std::atomic<bool> fail{true};
  std::atomic<int> ran{0};
  BlockingPool pool{FailingStarter{&fail}};
  // The two tasks add different amounts, so `ran` tells which of them ran.
  EXPECT_FALSE(pool.post([&] { ran += 10; }));
  EXPECT_EQ(pool.thread_count(), 0u);
  fail = false;
  EXPECT_TRUE(pool.post([&] { ran += 1; }));
  ASSERT_TRUE(wait_until([&] { return ran.load() != 0; }));
  EXPECT_EQ(ran.load(), 1);  // the refused task never ran
  EXPECT_EQ(pool.thread_count(), 1u);
}

TEST(BlockingPoolFailure, ATaskWaitsForARunningThreadWhenNoNewOneStarts) {
  std::atomic<bool> fail{false};
  std::atomic<bool> release{false};
  std::atomic<int> ran{0};
  BlockingPool pool{FailingStarter{&fail}};
  // This task occupies the only thread until `release` is set.
  ASSERT_TRUE(pool.post([&] {
    while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ++ran;
  }));
  fail = true;
  // Accepted although no new thread starts: the task must wait for the busy one.
  EXPECT_TRUE(pool.post([&] { ++ran; }));
  EXPECT_EQ(pool.thread_count(), 1u);
  release = true;
  ASSERT_TRUE(wait_until([&] { return ran.load() == 2; }));
}

TEST(BlockingPoolFailure, ATaskThatThrowsLeavesThePoolServing) {
  std::atomic<int> ran{0};
  BlockingPool pool;
  ASSERT_TRUE(pool.post([] { throw std::runtime_error("task failed"); }));
  ASSERT_TRUE(pool.post([&] { ++ran; }));
  ASSERT_TRUE(wait_until([&] { return ran.load() == 1; }));
  // At least one thread remains, whether the pool kept the one whose task threw or started
  // another.
  EXPECT_GE(pool.thread_count(), 1u);
}

}  // namespace
}  // namespace helper
