// The start route against real files and children: refusals, starts, replacing the
// running child, concurrent starts, launch and capture failures, handle balance.
#include "start_handler.h"

#include <gtest/gtest.h>

#include <thread>

#include "expected_program_digest.h"
#include "file_digest.h"
#include "job_test_support.h"
#include "os_error.h"
#include "output_capture.h"
#include "digest_mismatch_text.h"
#include "wide_text.h"

namespace helper {
namespace {

using namespace testing_support;

// Every test gets its own slot and ring and runs start_reply directly, so no state leaks between
// tests. The capture_ member is read on each call to start(), so a test that reassigns it before
// starting changes how that start's output pipe is handled.
class StartTest : public testing::Test {
 protected:
  void TearDown() override {
    // Stops whatever child a test left running first, so its capture can reach the end of its pipe
    // and the handle count can fall back.
    stop_reply(slot_);
    // Captures end once their children have; wait, so the ring outlives them.
    eventually([&] { return own_handle_count() <= baseline_handles_; }, std::chrono::seconds(10));
  }

  Reply start(const std::string& path, const std::string& arg) {
    // Each call passes the fixture's current slot, ring and capture_, with the path and argument
    // as the only varying input.
    return start_reply(slot_, ring_, StartParams{path, arg}, capture_);
  }
  Reply start_companion(const std::string& arg) { return start(companion_path(), arg); }

  // The process id the n-th "pid" step of a started companion logged.
  DWORD wait_for_pid(std::size_t nth = 0) {
    DWORD pid = 0;
    // The assignment inside the predicate keeps the last value read, so if eventually gives up the
    // result is 0, which callers either assert against or pass on.
    eventually([&] { return (pid = logged_pid(ring_entries(ring_), nth)) != 0; });
    return pid;
  }

  DWORD slot_child_pid() {
    // The slot is read under its lock because a concurrent start may be replacing the child; 0
    // stands for an empty slot.
    std::lock_guard<std::mutex> held(slot_.lock);
    return slot_.child ? GetProcessId(slot_.child->process_handle.get()) : 0;
  }

  // Members initialise in declaration order, so the count is taken when the fixture is built,
  // before any start creates handles.
  const int baseline_handles_ = own_handle_count();
  ChildSlot slot_;
  LogRing& ring_ = *new LogRing;  // captures may outlive a failing test: never freed
  CaptureStarter capture_ = [](UniqueHandle pipe, LogRing& ring) {
    // The default capture hands the pipe straight to the real output capture.
    return start_output_capture(std::move(pipe), ring);
  };
};

// Refusals below are also status 200 with the same content type, so only the empty body marks a
// successful start.
void expect_started(const Reply& reply) {
  EXPECT_EQ(reply.status, 200);
  EXPECT_EQ(reply.content_type, TEXT_PLAIN_UTF8);
  EXPECT_EQ(reply.body_view(), "");
}

TEST_F(StartTest, TheCompanionStartsAndItsLinesReachTheLog) {
  // The doubled backslashes reach the companion as literal escapes; the second log entry, after
  // the "pid N" line, comes out as "hello log".
  expect_started(start_companion("pid;" + std::string("err:hello\\x20log\\n;sleep")));
  const DWORD pid = wait_for_pid();
  ASSERT_NE(pid, 0u);
  EXPECT_EQ(slot_child_pid(), pid);
  EXPECT_TRUE(eventually([&] { return ring_entries(ring_).size() == 2; }));
  EXPECT_EQ(ring_entries(ring_)[1], "hello log");
}

TEST_F(StartTest, OtherFilesAreRefusedWithBothDigestsAndTheChildKeepsRunning) {
  expect_started(start_companion("pid;sleep"));
  const DWORD pid = wait_for_pid();
  UniqueHandle running = open_process(pid);
  ASSERT_TRUE(running.valid());

  ScratchFolder folder;
  const std::string altered = folder.copy_companion("altered.exe", 1000);
  CreateDirectoryW(widen(folder.path() + "\\folder.exe").c_str(), nullptr);
  const std::string altered_digest = file_digest_hex(altered).hex;
  ASSERT_EQ(altered_digest.size(), 64u);
  // The altered copy is refused with its own 64-digit digest; the missing file, the directory and
  // the empty path are refused with an empty digest.
  const std::pair<std::string, std::string> cases[] = {
      {altered, altered_digest},
      {folder.path() + "\\missing.exe", ""},
      {folder.path() + "\\folder.exe", ""},
      {"", ""},
  };
  for (const auto& [path, digest] : cases) {
    Reply reply = start(path, "pid;sleep");
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.content_type, TEXT_PLAIN_UTF8);
    EXPECT_EQ(reply.body_view(), digest_mismatch_text(digest, EXPECTED_PROGRAM_DIGEST)) << path;
  }
  // A timeout on a zero wait means the first child still runs; the ring holding only its pid line
  // shows that no refusal was logged.
  EXPECT_EQ(WaitForSingleObject(running.get(), 0), static_cast<DWORD>(WAIT_TIMEOUT));
  EXPECT_EQ(slot_child_pid(), pid);
  EXPECT_EQ(ring_entries(ring_), (std::vector<std::string>{"pid " + std::to_string(pid)}));
}

TEST_F(StartTest, TwoStartsInARowLeaveOnlyTheSecondChild) {
  expect_started(start_companion("pid;sleep"));
  UniqueHandle first = open_process(wait_for_pid(0));
  ASSERT_TRUE(first.valid());
  expect_started(start_companion("pid;sleep"));
  // The first child was ended before the second was created.
  EXPECT_EQ(WaitForSingleObject(first.get(), 0), static_cast<DWORD>(WAIT_OBJECT_0));
  // Exit code 1 is what every replaced or stopped child in these tests ends with.
  EXPECT_EQ(exit_code_of(first.get()), 1u);
  // Index 1 picks the second "pid" line, since the ring still holds the first child's.
  const DWORD second = wait_for_pid(1);
  EXPECT_EQ(slot_child_pid(), second);
  UniqueHandle second_process = open_process(second);
  EXPECT_EQ(WaitForSingleObject(second_process.get(), 0), static_cast<DWORD>(WAIT_TIMEOUT));
}

TEST_F(StartTest, ConcurrentVerifiedStartsLeaveExactlyOneChild) {
  constexpr int STARTS = 4;
  // A child may be stopped before it runs a single step: record each one as it is
  // stored instead. The capture starts under the slot lock, right after the store.
  std::vector<UniqueHandle> launched;
  // Each call runs under the slot lock, so pushes to launched are serialised and its order is the
  // store order. The duplicate, with SYNCHRONIZE and query rights, lets the test wait on a child
  // and read its exit code after the slot has dropped it.
  capture_ = [this, &launched](UniqueHandle pipe, LogRing& ring) {
    HANDLE watch = nullptr;
    DuplicateHandle(GetCurrentProcess(), slot_.child->process_handle.get(), GetCurrentProcess(), &watch,
                    SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, 0);
    launched.emplace_back(watch);
    return start_output_capture(std::move(pipe), ring);
  };
  std::vector<std::thread> starters;
  for (int i = 0; i < STARTS; ++i) {
    starters.emplace_back([this] { expect_started(start_companion("sleep")); });
  }
  for (std::thread& starter : starters) starter.join();
  ASSERT_EQ(launched.size(), static_cast<std::size_t>(STARTS));
  // Only the last one stored is running; every earlier one was stopped with exit code 1.
  for (int i = 0; i < STARTS - 1; ++i) {
    EXPECT_EQ(WaitForSingleObject(launched[i].get(), 0), static_cast<DWORD>(WAIT_OBJECT_0));
    EXPECT_EQ(exit_code_of(launched[i].get()), 1u);
  }
  EXPECT_EQ(WaitForSingleObject(launched.back().get(), 0), static_cast<DWORD>(WAIT_TIMEOUT));
  EXPECT_EQ(slot_child_pid(), GetProcessId(launched.back().get()));
}

TEST_F(StartTest, ANulArgumentStopsTheRunningChildThenFailsAndIsLoggedOnce) {
  expect_started(start_companion("pid;sleep"));
  UniqueHandle previous = open_process(wait_for_pid());
  ASSERT_TRUE(previous.valid());
  // The length argument keeps the trailing NUL as the sixth character.
  Reply reply = start_companion(std::string("sleep\0", 6));
  EXPECT_EQ(reply.status, 200);
  EXPECT_EQ(reply.content_type, TEXT_PLAIN_UTF8);
  EXPECT_EQ(reply.body_view(), "nul byte found in provided data");
  // The previous child is already gone and the slot empty, so the stop happens before the argument
  // is rejected.
  EXPECT_EQ(exit_code_of(previous.get()), 1u);
  EXPECT_EQ(slot_child_pid(), 0u);
  const auto entries = ring_entries(ring_);
  // Two entries: the old child's pid line and the one error line.
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[1], "nul byte found in provided data");
}

// The first line that arrives on an overlapped pipe, read without a capture.
std::string first_line(HANDLE pipe) {
  std::string bytes;
  UniqueHandle event(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  // Each read waits on the manual-reset event through GetOverlappedResult; an error or a zero-byte
  // read ends the loop. Without a newline, substr with npos returns every byte read.
  while (bytes.find('\n') == std::string::npos) {
    char chunk[64];
    OVERLAPPED overlapped{};
    overlapped.hEvent = event.get();
    DWORD count = 0;
    if (!ReadFile(pipe, chunk, sizeof(chunk), nullptr, &overlapped) && GetLastError() != ERROR_IO_PENDING) break;
    if (!GetOverlappedResult(pipe, &overlapped, &count, TRUE) || count == 0) break;
    bytes.append(chunk, count);
  }
  return bytes.substr(0, bytes.find('\n'));
}

TEST_F(StartTest, ACaptureThatCannotStartEndsTheChildAndReportsTheError) {
  UniqueHandle child;
  capture_ = [&child](UniqueHandle pipe, LogRing&) -> Result<std::monostate, std::uint32_t> {
    // Find the child from its first line, so the test can see how it ended.
    const std::string line = first_line(pipe.get());
    // A prefix test: for "pid 1234" the test opens process 1234.
    if (line.rfind("pid ", 0) == 0) child = open_process(static_cast<DWORD>(std::stoul(line.substr(4))));
    // Because the first line was consumed here and not captured, the ring ends up with only the
    // error text.
    return fail(std::uint32_t{ERROR_NOT_ENOUGH_MEMORY});
  };
  Reply reply = start_companion("pid;sleep");
  EXPECT_EQ(reply.status, 200);
  EXPECT_EQ(reply.body_view(), os_error_text(ERROR_NOT_ENOUGH_MEMORY));
  EXPECT_EQ(ring_entries(ring_), (std::vector<std::string>{os_error_text(ERROR_NOT_ENOUGH_MEMORY)}));
  EXPECT_EQ(slot_child_pid(), 0u);
  ASSERT_TRUE(child.valid());
  EXPECT_EQ(WaitForSingleObject(child.get(), 0), static_cast<DWORD>(WAIT_OBJECT_0));
  EXPECT_EQ(exit_code_of(child.get()), 1u);
  // The slot lock was released.
  ASSERT_TRUE(slot_.lock.try_lock());
  slot_.lock.unlock();
}

TEST_F(StartTest, StartAndStopCyclesLeaveNoHandleBehind) {
  // One cycle first, so that everything created once per process exists.
  expect_started(start_companion("exit:0"));
  stop_reply(slot_);
  ASSERT_TRUE(eventually([&] { return own_handle_count() <= baseline_handles_; })) << own_handle_count();
  const int before = own_handle_count();
  // Even rounds leave a child that writes and sleeps, odd ones a child that exits at once. Stops
  // come only at i = 0, 3, …, 27, so most children are ended by the next start replacing them.
  for (int i = 0; i < 30; ++i) {
    expect_started(start_companion(i % 2 == 0 ? "err:x\\n;sleep" : "exit:0"));
    if (i % 3 == 0) stop_reply(slot_);
  }
  stop_reply(slot_);
  EXPECT_TRUE(eventually([&] { return own_handle_count() <= before; })) << own_handle_count() - before;
}

TEST_F(StartTest, ASecondStartWhileTheFirstCaptureDrainsKeepsBothCaptures) {
  // The first child leaves a grandchild on its standard error that writes after the
  // first child has been replaced.
  const std::string grandchild = "err:grandchild\\x20up\\n;sleep:800;err:first\\x20late\\n";
  expect_started(start_companion("err:first\\n;spawn:" + escape_bytes(grandchild) + ";sleep"));
  // Waiting for "first" and "grandchild up" before the second start means the grandchild's late
  // write reaches the first capture only after its child was replaced.
  ASSERT_TRUE(eventually([&] { return ring_entries(ring_).size() == 2; })) << ring_.joined();
  expect_started(start_companion("err:second\\n;sleep"));
  const std::vector<std::string> expected{"first", "grandchild up", "second", "first late"};
  // "first late" arriving after "second" shows the first capture kept reading its pipe.
  EXPECT_TRUE(eventually([&] { return ring_entries(ring_) == expected; })) << ring_.joined();
}

TEST(StartRouteTest, HandleStartUsesTheProcessWideSlotAndRing) {
  ScratchFolder folder;
  // The process-wide route refuses a missing file with the empty digest, just as the fixture's own
  // slot does.
  Reply refused = handle_start(StartParams{folder.path() + "\\missing.exe", ""});
  EXPECT_EQ(refused.body_view(), digest_mismatch_text("", EXPECTED_PROGRAM_DIGEST));
  expect_started(handle_start(StartParams{companion_path(), "err:process-wide\\x20start\\n;sleep"}));
  EXPECT_TRUE(eventually([] {
    const std::string body(handle_logs().body_view());
    return body.find("process-wide start\n") != std::string::npos;
  }));
  {
    std::lock_guard<std::mutex> held(child_slot().lock);
    EXPECT_TRUE(child_slot().child.has_value());
  }
  // handle_stop empties the process-wide slot that handle_start filled.
  handle_stop();
  std::lock_guard<std::mutex> held(child_slot().lock);
  EXPECT_FALSE(child_slot().child.has_value());
}

}  // namespace
}  // namespace helper
