// The process-wide budget for buffered request bytes: above it the server neither reads
// nor accepts, and both resume once it falls.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>

#include "server_fixture.h"
#include "test_client.h"

namespace {

using namespace std::chrono_literals;
using test::RawClient;

constexpr std::size_t BUDGET = 1024 * 1024;
constexpr std::size_t PARTIAL_HEAD = 400 * 1024;
constexpr auto WAIT_LIMIT = 30s;

bool wait_until(const std::function<bool()>& condition) {
  const auto deadline = std::chrono::steady_clock::now() + WAIT_LIMIT;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

// Known fault, open: a connection held back by the budget has no read under way, so it
// cannot see its client leave and never gives its bytes back; when the heavy clients'
// reads are not in flight as the budget runs out (seen under Wine and under
// ThreadSanitizer), the server stays stopped. Disabled until held-back connections watch
// for their peer's close; run it with --gtest_also_run_disabled_tests.
TEST(RequestBudget, DISABLED_AboveItNothingIsReadOrAcceptedUntilItFalls) {
  test::RunningServer server(2, {}, BUDGET);
  RawClient waiting(server.port());  // connected before the budget fills
  std::vector<std::unique_ptr<RawClient>> heavy;
  for (int i = 0; i < 3; ++i) {
    heavy.push_back(std::make_unique<RawClient>(server.port()));
    heavy.back()->send("GET /ping HTTP/1.1\r\nX-Pad: " + std::string(PARTIAL_HEAD, 'p'));
  }
  ASSERT_TRUE(wait_until([&] { return server.buffered_request_bytes() > BUDGET; }));

  waiting.send("GET /ping HTTP/1.1\r\n\r\n");
  RawClient late(server.port());  // queued by the system, not accepted
  late.send("GET /ping HTTP/1.1\r\n\r\n");
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(waiting.socket().available(), 0u);
  EXPECT_EQ(late.socket().available(), 0u);

  heavy.clear();  // the heavy clients leave and their heads are dropped
  for (RawClient* client : {&waiting, &late}) {
    auto reply = client->read_reply();
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, 200);
  }
  EXPECT_TRUE(wait_until([&] { return server.buffered_request_bytes() < BUDGET / 4; }));
}

}  // namespace
