// Capture of a real child's standard error: line endings, long lines, invalid UTF-8,
// standard output, grandchildren, and the detached thread.
#include "output_capture.h"

#include <gtest/gtest.h>

#include "job_test_support.h"
#include "line_splitter.h"

namespace helper {
namespace {

using namespace testing_support;

const std::string R = "\xEF\xBF\xBD";  // U+FFFD

struct CaptureCase {
  std::string name;
  std::string arg;  // the companion's steps
  std::vector<std::string> lines;
};

class CaptureTest : public testing::TestWithParam<CaptureCase> {};

TEST_P(CaptureTest, LogsTheChildsStandardErrorLineByLine) {
  FinishedChild child = run_to_end(companion_path(), GetParam().arg);
  EXPECT_EQ(child.lines, GetParam().lines);
  EXPECT_EQ(child.exit_code, 0u);
}

std::string err(std::string_view bytes) { return "err:" + escape_bytes(bytes); }

INSTANTIATE_TEST_SUITE_P(
    Cases, CaptureTest,
    testing::Values(
        CaptureCase{"CrLfThenLf", err("A\r\nB\n"), {"A", "B"}},
        CaptureCase{"CarriageReturnInside", err("A\rB\n"), {"A\rB"}},
        CaptureCase{"TwoCarriageReturns", err("A\r\r\n"), {"A\r"}},
        CaptureCase{"LineFeedAlone", err("\n"), {""}},
        CaptureCase{"CrLfAlone", err("\r\n"), {""}},
        CaptureCase{"NoLineFeedAtExit", err("A"), {"A"}},
        CaptureCase{"NothingWritten", "exit:0", {}},
        CaptureCase{"WritesSpreadOverTime", err("one\ntw") + ";sleep:50;" + err("o\nthree"), {"one", "two", "three"}},
        CaptureCase{"InvalidUtf8ReplacedAndLaterLinesKept",
                    err("first\nsecond\nbad \xFF\xC0\xAF end\n") + ";sleep:50;" + err("after\nlast\n"),
                    {"first", "second", "bad " + R + R + R + " end", "after", "last"}},
        CaptureCase{"StandardOutputIsNotLogged", "out:stdout\\x20text\\n;" + err("stderr text\n"), {"stderr text"}},
        CaptureCase{"LineOfMoreThanTwiceTheBuffer", "repeat:20000:x;" + err("\nnext\n"),
                    {std::string(20000, 'x'), "next"}},
        CaptureCase{"LineOverTheLimitIsCut", "repeat:1100000:y;" + err("\nnext\n"),
                    {std::string(MAX_LOG_LINE_BYTES, 'y'), "next"}}),
    [](const testing::TestParamInfo<CaptureCase>& info) { return info.param.name; });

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
