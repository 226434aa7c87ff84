// The log ring and the logs route's reply: joining, capacity, concurrent writers.
#include "log_ring.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace helper {
namespace {

TEST(LogRingTest, EmptyRingGivesAnEmptyPlainTextReply) {
  LogRing ring;
  Reply reply = logs_reply(ring);
  EXPECT_EQ(reply.status, 200);
  EXPECT_EQ(reply.content_type, "text/plain");
  EXPECT_EQ(reply.body_view(), "");
}

struct JoinCase {
  std::vector<std::string> lines;
  std::string body;
};

class LogRingJoinTest : public testing::TestWithParam<JoinCase> {};

TEST_P(LogRingJoinTest, JoinsEntriesWithOneExtraLineFeed) {
  LogRing ring;
  for (const std::string& line : GetParam().lines) ring.append(line);
  EXPECT_EQ(logs_reply(ring).body_view(), GetParam().body);
}

INSTANTIATE_TEST_SUITE_P(
    Bodies, LogRingJoinTest,
    testing::Values(JoinCase{{"A"}, "A\n"}, JoinCase{{"A", "B"}, "A\n\nB\n"},
                    JoinCase{{"A", "", "B"}, "A\n\n\n\nB\n"}, JoinCase{{""}, "\n"},
                    // The ring neither checks nor changes the text it is given.
                    JoinCase{{"a\rb", " padded ", "\xC3\xA9"}, "a\rb\n\n padded \n\n\xC3\xA9\n"}));

// The body the ring gives after the lines first..last were appended, oldest first.
std::string numbered_body(int first, int last) {
  std::string body;
  for (int i = first; i <= last; ++i) {
    if (i > first) body += '\n';
    body += "line " + std::to_string(i) + "\n";
  }
  return body;
}

TEST(LogRingTest, KeepsTheNewestHundredEntries) {
  LogRing ring;
  for (int i = 1; i <= 100; ++i) ring.append("line " + std::to_string(i));
  EXPECT_EQ(ring.joined(), numbered_body(1, 100));
  ring.append("line 101");
  EXPECT_EQ(ring.joined(), numbered_body(2, 101));
  for (int i = 102; i <= 250; ++i) ring.append("line " + std::to_string(i));
  EXPECT_EQ(ring.joined(), numbered_body(151, 250));
}

TEST(LogRingTest, ReadingLeavesTheRingAsItWas) {
  LogRing ring;
  ring.append("A");
  ring.append("B");
  const std::string first = std::string(logs_reply(ring).body_view());
  const std::string second = std::string(logs_reply(ring).body_view());
  EXPECT_EQ(first, "A\n\nB\n");
  EXPECT_EQ(first, second);
}

// Every entry of a joined body: the body is entries, each ending in a line feed, with
// one more line feed between each two.
std::vector<std::string> entries_of(const std::string& body) {
  std::vector<std::string> entries;
  if (body.empty()) return entries;
  std::size_t at = 0;
  for (;;) {
    std::size_t end = body.find('\n', at);
    entries.push_back(body.substr(at, end - at));
    if (end + 1 == body.size()) return entries;
    at = end + 2;
  }
}

TEST(LogRingTest, ConcurrentWritersLeaveWholeEntriesInEachWritersOrder) {
  constexpr int WRITERS = 4;
  constexpr int LINES_PER_WRITER = 3000;
  LogRing ring;
  // A line is the writer's letter repeated, then its sequence number: an interleaved or
  // torn entry cannot have this shape.
  auto line_for = [](int writer, int index) {
    return std::string(200, static_cast<char>('a' + writer)) + "#" + std::to_string(index);
  };
  auto check_entry = [&](const std::string& entry, int& writer, int& index) {
    ASSERT_GT(entry.size(), 201u) << entry;
    writer = entry[0] - 'a';
    ASSERT_GE(writer, 0);
    ASSERT_LT(writer, WRITERS);
    ASSERT_EQ(entry.substr(0, 200), std::string(200, entry[0]));
    ASSERT_EQ(entry[200], '#');
    index = std::stoi(entry.substr(201));
    ASSERT_EQ(entry, line_for(writer, index));
  };

  std::atomic<bool> writing{true};
  std::vector<std::string> snapshots;
  std::thread reader([&] {
    while (writing.load()) snapshots.push_back(ring.joined());
  });
  std::vector<std::thread> writers;
  for (int w = 0; w < WRITERS; ++w) {
    writers.emplace_back([&ring, &line_for, w] {
      for (int i = 0; i < LINES_PER_WRITER; ++i) ring.append(line_for(w, i));
    });
  }
  for (std::thread& writer : writers) writer.join();
  writing = false;
  reader.join();
  snapshots.push_back(ring.joined());

  for (const std::string& snapshot : snapshots) {
    std::vector<std::string> entries = entries_of(snapshot);
    ASSERT_LE(entries.size(), LOG_RING_CAPACITY);
    std::vector<int> last_index(WRITERS, -1);
    for (const std::string& entry : entries) {
      int writer = 0, index = 0;
      check_entry(entry, writer, index);
      if (testing::Test::HasFatalFailure()) return;
      EXPECT_GT(index, last_index[writer]) << "entries of one writer out of order";
      last_index[writer] = index;
    }
  }
  std::vector<std::string> final_entries = entries_of(snapshots.back());
  ASSERT_EQ(final_entries.size(), LOG_RING_CAPACITY);
  // The newest entry is the last line of whichever writer finished last.
  int writer = 0, index = 0;
  check_entry(final_entries.back(), writer, index);
  EXPECT_EQ(index, LINES_PER_WRITER - 1);
}

TEST(LogRingTest, AppendLogFeedsTheProcessWideRingThatTheLogsRouteShows) {
  const std::string marker = "process-wide ring marker";
  append_log(marker);
  Reply reply = handle_logs();
  EXPECT_EQ(reply.content_type, "text/plain");
  const std::string body(reply.body_view());
  ASSERT_GE(body.size(), marker.size() + 1);
  EXPECT_EQ(body.substr(body.size() - marker.size() - 1), marker + "\n");
  // The ring log_ring() gives is the one both of them use.
  EXPECT_EQ(log_ring().joined(), body);
}

}  // namespace
}  // namespace helper
