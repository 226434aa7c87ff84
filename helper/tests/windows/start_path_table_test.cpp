// The start route against the paths a hostile local caller would send, each through
// the real handler with real files: what starts reaches the child as exactly two words;
// what is not a regular local file is refused with the empty digest before anything
// is read; and a directory link re-pointed between the hash and the launch cannot make
// the service start another program.
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "directory_link.h"
#include "expected_program_digest.h"
#include "file_digest.h"
#include "job_test_support.h"
#include "output_capture.h"
#include "start_handler.h"
#include "digest_mismatch_text.h"
#include "wide_text.h"

namespace helper {
namespace {

using namespace testing_support;

// How long a start may take before the test calls it stuck; a bound on waiting,
// never a speed goal.
constexpr auto STUCK_START_LIMIT = std::chrono::seconds(30);

class StartPathTest : public testing::Test {
 protected:
  void SetUp() override {
    companion_folder_ = folder_.path() + "\\companion";
    CreateDirectoryW(widen(companion_folder_).c_str(), nullptr);
    companion_ = folder_.copy_companion("companion\\companion.exe");
  }

  void TearDown() override {
    stop_reply(slot_);
    for (const std::string& link : links_) remove_directory_link(link);
    eventually([&] { return own_handle_count() <= baseline_handles_; }, std::chrono::seconds(10));
  }

  Reply start(const std::string& path, const std::string& arg, const BeforeLaunch& before_launch = nullptr) {
    return start_reply(slot_, ring_, StartParams{path, arg}, capture_, before_launch);
  }

  std::string make_link(const std::string& name, const std::string& target) {
    const std::string link = folder_.path() + "\\" + name;
    EXPECT_TRUE(point_directory_link(link, target)) << link;
    links_.push_back(link);
    return link;
  }

  // The log entries after `count` that a started companion wrote, once `done` holds.
  using LinesCheck = std::function<bool(const std::vector<std::string>&)>;
  std::vector<std::string> entries_from(std::size_t count, const LinesCheck& done) {
    std::vector<std::string> seen;
    eventually([&] {
      seen = ring_entries(ring_);
      seen.erase(seen.begin(), seen.begin() + static_cast<std::ptrdiff_t>(std::min(count, seen.size())));
      return done(seen);
    });
    return seen;
  }

  const int baseline_handles_ = own_handle_count();
  ScratchFolder folder_;  // declared before the slot: children end before it goes
  std::string companion_folder_;
  std::string companion_;
  std::vector<std::string> links_;
  ChildSlot slot_;
  LogRing& ring_ = *new LogRing;  // captures may outlive a failing test: never freed
  CaptureStarter capture_ = [](UniqueHandle pipe, LogRing& ring) {
    return start_output_capture(std::move(pipe), ring);
  };
};

enum class Outcome { STARTED, REFUSED_EMPTY_DIGEST };

struct PathRow {
  std::string name;
  std::string path;
  Outcome outcome;
};

TEST_F(StartPathTest, EachPathEitherStartsTheCompanionWithTwoWordsOrIsRefusedWithTheEmptyDigest) {
  // The companion under a long folder name with spaces, for the 8.3 and spaces rows.
  const std::string spaced_folder = folder_.path() + "\\folder with a long name";
  CreateDirectoryW(widen(spaced_folder).c_str(), nullptr);
  const std::string spaced = folder_.copy_companion("folder with a long name\\the companion program.exe");
  wchar_t short_name[MAX_PATH * 2];
  ASSERT_NE(GetShortPathNameW(widen(spaced).c_str(), short_name, MAX_PATH * 2), 0u) << GetLastError();
  ASSERT_NE(narrow(short_name), spaced);
  const std::string linked = make_link("linked", companion_folder_) + "\\companion.exe";
  // The folder name ends in a space once the quote closes: `x" --flag "y` folds away
  // with the `..` after it, so the text alone leads to the real companion.
  const std::string injected = folder_.path() + "\\x\" --flag \"y\\..\\companion\\companion.exe";
  const std::string controlled = folder_.path() + "\\x\n--flag\ny\\..\\companion\\companion.exe";
  const std::string drive_relative = companion_.substr(2);  // `\...` on the current drive

  const std::vector<PathRow> rows = {
      {"relative", "companion\\companion.exe", Outcome::STARTED},
      {"drive-relative", drive_relative, Outcome::STARTED},
      {"spaces", spaced, Outcome::STARTED},
      {"8.3 name", narrow(short_name), Outcome::STARTED},
      {"directory link", linked, Outcome::STARTED},
      {"trailing dot", companion_ + ".", Outcome::STARTED},
      {"extended-length", "\\\\?\\" + companion_, Outcome::STARTED},
      {"UNC", "\\\\127.0.0.1\\share\\companion.exe", Outcome::REFUSED_EMPTY_DIGEST},
      {"UNC, extended-length", "\\\\?\\UNC\\127.0.0.1\\share\\companion.exe", Outcome::REFUSED_EMPTY_DIGEST},
      {"device NUL", "\\\\.\\NUL", Outcome::REFUSED_EMPTY_DIGEST},
      {"CON", "CON", Outcome::REFUSED_EMPTY_DIGEST},
      {"NUL in a folder", companion_folder_ + "\\NUL", Outcome::REFUSED_EMPTY_DIGEST},
      {"GLOBALROOT", "\\\\?\\GLOBALROOT\\Device\\Null", Outcome::REFUSED_EMPTY_DIGEST},
      {"device-namespace drive", "\\\\.\\" + companion_, Outcome::REFUSED_EMPTY_DIGEST},
      {"directory", companion_folder_, Outcome::REFUSED_EMPTY_DIGEST},
      {"quote injection", injected, Outcome::REFUSED_EMPTY_DIGEST},
      {"control characters", controlled, Outcome::REFUSED_EMPTY_DIGEST},
  };

  wchar_t previous[MAX_PATH * 2];
  GetCurrentDirectoryW(MAX_PATH * 2, previous);
  ASSERT_TRUE(SetCurrentDirectoryW(widen(folder_.path()).c_str()));
  for (const PathRow& row : rows) {
    SCOPED_TRACE(row.name + ": " + row.path);
    const std::size_t before = ring_entries(ring_).size();
    Reply reply = start(row.path, "args");
    EXPECT_EQ(reply.status, 200);
    if (row.outcome == Outcome::REFUSED_EMPTY_DIGEST) {
      EXPECT_EQ(reply.body_view(), digest_mismatch_text("", EXPECTED_PROGRAM_DIGEST));
      EXPECT_EQ(ring_entries(ring_).size(), before);
      continue;
    }
    EXPECT_EQ(reply.body_view(), "");
    // The companion reports the words it was given and exits.
    const auto words = entries_from(before, [](const auto& lines) {
      return !lines.empty() && lines.back().rfind("cmdline ", 0) == 0;
    });
    ArgsReport report = parse_args_report(words);
    EXPECT_EQ(report.argv, (std::vector<std::string>{row.path, "args"})) << report.command_line;
  }
  SetCurrentDirectoryW(previous);
}

TEST_F(StartPathTest, APipeThatNeverWritesIsRefusedWithoutWaitingForIt) {
  const std::string name = "\\\\.\\pipe\\helper-test-silent-" + std::to_string(GetCurrentProcessId());
  // A server that would let a client in and then never write a byte.
  UniqueHandle server(CreateNamedPipeW(widen(name).c_str(), PIPE_ACCESS_OUTBOUND, PIPE_TYPE_BYTE | PIPE_WAIT, 1, 4096,
                                       4096, 0, nullptr));
  ASSERT_TRUE(server.valid()) << GetLastError();
  for (const std::string& path : {name, "\\\\?\\pipe\\helper-test-silent-" + std::to_string(GetCurrentProcessId())}) {
    SCOPED_TRACE(path);
    auto reply = std::async(std::launch::async, [&] { return start(path, "args"); });
    const bool returned = reply.wait_for(STUCK_START_LIMIT) == std::future_status::ready;
    // A read stuck on the pipe ends when the server goes; the test then still fails.
    if (!returned) server.reset();
    EXPECT_TRUE(returned) << "the start waited on the pipe";
    EXPECT_EQ(reply.get().body_view(), digest_mismatch_text("", EXPECTED_PROGRAM_DIGEST));
    if (!server) break;
  }
  server.reset();
  EXPECT_EQ(ring_entries(ring_).size(), 0u);
  std::lock_guard<std::mutex> held(slot_.lock);
  EXPECT_FALSE(slot_.child.has_value());
}

TEST_F(StartPathTest, ALinkRepointedBetweenHashAndLaunchStillStartsTheVerifiedFile) {
  // Another program: the companion with bytes after its end, which run the same but
  // change its digest.
  const std::string other_folder = folder_.path() + "\\other";
  CreateDirectoryW(widen(other_folder).c_str(), nullptr);
  const std::string other =
      folder_.write_file("other\\companion.exe", read_file(companion_) + std::string("another program"));
  const std::string other_digest = file_digest_hex(other).hex;
  ASSERT_EQ(other_digest.size(), 64u);
  ASSERT_NE(other_digest, EXPECTED_PROGRAM_DIGEST);

  const std::string link = make_link("swapped", companion_folder_);
  const std::string through_link = link + "\\companion.exe";
  ASSERT_EQ(file_digest_hex(through_link).hex, EXPECTED_PROGRAM_DIGEST);

  bool repointed = false;
  Reply reply = start(through_link, "self-digest", [&] {
    // After the hash, the wait for the lock and the stop: now the link leads elsewhere.
    repointed = point_directory_link(link, other_folder);
  });
  ASSERT_TRUE(repointed);
  // The swap took: the path as sent now names the other program.
  EXPECT_EQ(file_digest_hex(through_link).hex, other_digest);
  EXPECT_EQ(reply.body_view(), "");
  const auto lines = entries_from(0, [](const auto& seen) { return !seen.empty(); });
  EXPECT_EQ(lines, (std::vector<std::string>{"self-digest " + std::string(EXPECTED_PROGRAM_DIGEST)}))
      << "the other program's digest is " << other_digest;
}

}  // namespace
}  // namespace helper
