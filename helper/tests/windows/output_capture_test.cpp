// Capture of a real child's standard error: line endings, long lines, invalid UTF-8,
// standard output, grandchildren, and the detached thread.
#include "output_capture.h"

#include <gtest/gtest.h>

#include "job_test_support.h"
#include "shared_cases.h"

namespace helper {
namespace {

using namespace testing_support;

std::string err(std::string_view bytes) { return "err:" + escape_bytes(bytes); }

// The companion's steps for a row: its standard output first, then each write, a
// pause between them so that they reach the pipe apart. A write of nothing is no write.
std::string companion_steps(const test::LineSplitCase& c) {
  std::vector<std::string> steps;
  if (!c.stdout_bytes.empty()) steps.push_back("out:" + escape_bytes(c.stdout_bytes));
  for (const test::LineSplitCase::Write& write : c.writes) {
    if (write.unit.empty() || write.count == 0) continue;
    if (!steps.empty() && steps.back().rfind("out:", 0) != 0) steps.push_back("sleep:50");
    steps.push_back(write.count == 1 ? err(write.unit)
                                     : "repeat:" + std::to_string(write.count) + ":" + escape_bytes(write.unit));
  }
  if (steps.empty()) return "exit:0";
  std::string joined;
  for (const std::string& step : steps) joined += (joined.empty() ? "" : ";") + step;
  return joined;
}

class CaptureTest : public testing::TestWithParam<test::LineSplitCase> {};

TEST_P(CaptureTest, LogsTheChildsStandardErrorLineByLine) {
  FinishedChild child = run_to_end(companion_path(), companion_steps(GetParam()));
  EXPECT_EQ(child.lines, GetParam().lines);
  EXPECT_EQ(child.exit_code, 0u);
}

INSTANTIATE_TEST_SUITE_P(SharedTable, CaptureTest, testing::ValuesIn(test::line_split_cases()),
                         [](const testing::TestParamInfo<test::LineSplitCase>& info) { return info.param.name; });

TEST(CaptureGrandchildTest, AGrandchildHoldingThePipeKeepsBeingLogged) {
  // The child writes, starts a grandchild on the same standard error and exits; the
  // grandchild writes twice after that.
  const std::string grandchild = "sleep:300;" + err("late one\n") + ";sleep:300;" + err("late two\n");
  FinishedChild child = run_to_end(companion_path(), err("early\n") + ";spawn:" + escape_bytes(grandchild));
  EXPECT_EQ(child.lines, (std::vector<std::string>{"early", "late one", "late two"}));
}

// A detached capture may outlive a test that fails early: its ring is never freed.
LogRing& lasting_ring() { return *new LogRing; }

TEST(CaptureThreadTest, TheDetachedThreadLogsUntilTheStreamEnds) {
  LogRing& ring = lasting_ring();
  auto launched = launch_at_full_path(companion_path(), err("first\n") + ";sleep:200;" + err("second\nunfinished"));
  ASSERT_TRUE(launched.ok()) << launched.error();
  const int before = own_handle_count();
  auto started = start_output_capture(std::move(launched.value().stderr_read), ring);
  ASSERT_TRUE(started.ok());
  EXPECT_FALSE(launched.value().stderr_read.valid());
  const std::vector<std::string> expected{"first", "second", "unfinished"};
  EXPECT_TRUE(eventually([&] { return ring_entries(ring) == expected; })) << ring.joined();
  // The thread has ended and closed the read end: one handle fewer than before it began.
  EXPECT_TRUE(eventually([&] { return own_handle_count() == before - 1; })) << own_handle_count() - before;
}

TEST(CaptureThreadTest, TwoCapturesShareOneRingWithWholeLines) {
  LogRing& ring = lasting_ring();
  std::vector<LaunchedChild> children;
  for (const char* name : {"alpha", "beta"}) {
    auto launched = launch_at_full_path(companion_path(), "repeat:300:" + escape_bytes(std::string(name) + " line\n"));
    ASSERT_TRUE(launched.ok()) << launched.error();
    ASSERT_TRUE(start_output_capture(std::move(launched.value().stderr_read), ring).ok());
    children.push_back(std::move(launched).value());
  }
  for (LaunchedChild& child : children) WaitForSingleObject(child.process.process_handle.get(), INFINITE);
  // 600 lines pass through the ring; the last hundred stay, each whole.
  EXPECT_TRUE(eventually([&] { return ring_entries(ring).size() == LOG_RING_CAPACITY; }));
  ASSERT_TRUE(eventually([&] {
    const auto entries = ring_entries(ring);
    return entries.back() == "alpha line" || entries.back() == "beta line";
  }));
  for (const std::string& entry : ring_entries(ring)) {
    EXPECT_TRUE(entry == "alpha line" || entry == "beta line") << entry;
  }
}

}  // namespace
}  // namespace helper
