// The guard that keeps web pages from reaching the API through a browser.
#include <gtest/gtest.h>

#include "browser_guard.h"
#include "shared_cases.h"

namespace helper {
namespace {

// The guard is built for this port, and each table row's headers are produced by headers_for with
// the same port, so a row's Host and guard agree on the number the guard checks against.
constexpr std::uint16_t PORT = 47890;

class BrowserGuardTableTest : public ::testing::TestWithParam<test::BrowserGuardCase> {};

TEST_P(BrowserGuardTableTest, JudgesTheRowsHeaders) {
  BrowserGuard guard(PORT);
  // Every header of the row goes through see_header before refused() is read, so the verdict
  // covers all of the row's headers together rather than any single one.
  for (const auto& [name, value] : GetParam().headers_for(PORT)) guard.see_header(name, value);
  EXPECT_EQ(guard.refused(), GetParam().refused);
}

INSTANTIATE_TEST_SUITE_P(SharedTable, BrowserGuardTableTest, ::testing::ValuesIn(test::browser_guard_cases()),
                         [](const ::testing::TestParamInfo<test::BrowserGuardCase>& info) {
                           return std::to_string(info.index) + "_" + test::test_name(info.param.name);
                         });

// After two accepted headers refused() is still false; one later authority that does not match the
// port flips it to true, so a single bad value among good ones decides the outcome.
TEST(BrowserGuard, OneBadHeaderAmongGoodOnesRefuses) {
  BrowserGuard guard(47890);
  guard.see_header("Host", "127.0.0.1:47890");
  guard.see_header("Sec-Fetch-Site", "none");
  EXPECT_FALSE(guard.refused());
  guard.see_authority("attacker.example");
  EXPECT_TRUE(guard.refused());
}

TEST(BrowserGuard, ReplyIs403PlainText) {
  Reply reply = browser_guard_reply();
  EXPECT_EQ(reply.status, 403);
  EXPECT_EQ(reply.content_type, "text/plain; charset=utf-8");
  // The same text is expected as the 403 body in the server-level tests below.
  EXPECT_EQ(reply.body_view(), "Cross-origin requests are not allowed");
}

}  // namespace
}  // namespace helper
