// The stop route against real children: none, running, ended on its own.
#include "child_slot.h"

#include <gtest/gtest.h>

#include "child_launch.h"
#include "job_test_support.h"

namespace helper {
namespace {

using namespace testing_support;

// Launches the companion into `slot` and returns a second handle to it, for watching.
UniqueHandle launch_into(ChildSlot& slot, const std::string& arg) {
  // Launches through the same full-path route as the other tests; on a launch failure it records a
  // test failure and returns an invalid handle without touching the slot.
  auto launched = launch_at_full_path(companion_path(), arg);
  EXPECT_TRUE(launched.ok()) << (launched.ok() ? "" : launched.error());
  if (!launched.ok()) return UniqueHandle();
  HANDLE watch = nullptr;
  // The duplicate has only waiting and query rights and outlives the slot's record, so the exit
  // code stays readable after the stop route releases the child. If duplication fails, watch stays
  // null and the returned handle is invalid.
  DuplicateHandle(GetCurrentProcess(), launched.value().process.process_handle.get(), GetCurrentProcess(), &watch,
                  SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, 0);
  std::lock_guard<std::mutex> held(slot.lock);
  slot.child = std::move(launched.value().process);
  return UniqueHandle(watch);
}

void expect_empty_stop_reply(const Reply& reply) {
  EXPECT_EQ(reply.status, 200);
  EXPECT_EQ(reply.content_type, TEXT_PLAIN_UTF8);
  EXPECT_EQ(reply.body_view(), "");
}

TEST(StopTest, NoChildIsAnsweredEmptyTwice) {
  ChildSlot slot;
  expect_empty_stop_reply(stop_reply(slot));
  expect_empty_stop_reply(stop_reply(slot));
  EXPECT_FALSE(slot.child.has_value());
}

TEST(StopTest, ARunningChildHasEndedWithExitCodeOneWhenTheReplyComes) {
  ChildSlot slot;
  UniqueHandle watch = launch_into(slot, "sleep");
  ASSERT_TRUE(watch.valid());
  // A zero timeout that runs out shows the child is still running before the stop.
  ASSERT_EQ(WaitForSingleObject(watch.get(), 0), static_cast<DWORD>(WAIT_TIMEOUT));

  expect_empty_stop_reply(stop_reply(slot));
  // This is checked with a zero timeout right after the reply, so the reply must come only once
  // the child has ended.
  EXPECT_EQ(WaitForSingleObject(watch.get(), 0), static_cast<DWORD>(WAIT_OBJECT_0));
  EXPECT_EQ(exit_code_of(watch.get()), 1u);
  EXPECT_FALSE(slot.child.has_value());
  expect_empty_stop_reply(stop_reply(slot));
}

TEST(StopTest, AChildThatEndedOnItsOwnKeepsItsExitCodeAndIsReleased) {
  ChildSlot slot;
  UniqueHandle watch = launch_into(slot, "exit:7");
  // The child gets up to thirty seconds to exit with 7 by itself; stopping it afterwards must
  // leave that code in place.
  ASSERT_EQ(WaitForSingleObject(watch.get(), 30000), static_cast<DWORD>(WAIT_OBJECT_0));
  expect_empty_stop_reply(stop_reply(slot));
  EXPECT_EQ(exit_code_of(watch.get()), 7u);
  EXPECT_FALSE(slot.child.has_value());
}

TEST(StopTest, StopChildClosesBothHandlesOfTheRecord) {
  ChildSlot slot;
  const int before = own_handle_count();
  UniqueHandle watch = launch_into(slot, "sleep");
  watch.reset();
  // The record holds the process and thread handles; the pipe's read end went with
  // the launch result and is closed already.
  EXPECT_EQ(own_handle_count(), before + 2);
  {
    std::lock_guard<std::mutex> held(slot.lock);
    // Called with the lock held, matching how launch_into stored the record.
    stop_child(slot);
  }
  EXPECT_EQ(own_handle_count(), before);
}

TEST(StopTest, TheStopRouteEndsTheChildOfTheProcessWideSlot) {
  // Uses the process-wide slot that handle_stop works on, so this test shares that state with
  // anything else using child_slot().
  UniqueHandle watch = launch_into(child_slot(), "sleep");
  ASSERT_TRUE(watch.valid());
  expect_empty_stop_reply(handle_stop());
  EXPECT_EQ(WaitForSingleObject(watch.get(), 0), static_cast<DWORD>(WAIT_OBJECT_0));
  EXPECT_EQ(exit_code_of(watch.get()), 1u);
  std::lock_guard<std::mutex> held(child_slot().lock);
  EXPECT_FALSE(child_slot().child.has_value());
}

}  // namespace
}  // namespace helper
