// The guard that keeps web pages from reaching the API through a browser.
#include <gtest/gtest.h>

#include "browser_guard.h"

namespace helper {
namespace {

struct HeaderCase {
  const char* name;
  const char* value;
  bool refused;
};

TEST(BrowserGuard, JudgesEachBrowserHeader) {
  for (const HeaderCase& c : {
           HeaderCase{"Origin", "http://example.com", true},
           HeaderCase{"origin", "null", true},
           HeaderCase{"ORIGIN", "", true},
           HeaderCase{"Sec-Fetch-Site", "cross-site", true},
           HeaderCase{"sec-fetch-site", "same-origin", true},
           HeaderCase{"Sec-Fetch-Site", "same-site", true},
           HeaderCase{"Sec-Fetch-Site", "none", false},
           HeaderCase{"Host", "127.0.0.1", false},
           HeaderCase{"Host", "127.0.0.1:47890", false},
           HeaderCase{"host", "localhost", false},
           HeaderCase{"Host", "LocalHost:47890", false},
           HeaderCase{"Host", "127.0.0.1:80", true},
           HeaderCase{"Host", "localhost:", true},
           HeaderCase{"Host", "localhost:047890x", true},
           HeaderCase{"Host", "evil.example", true},
           HeaderCase{"Host", "evil.example:47890", true},
           HeaderCase{"Host", "127.0.0.2", true},
           HeaderCase{"Host", "[::1]:47890", true},
           HeaderCase{"Host", "localhost.evil.example", true},
           HeaderCase{"Host", "", true},
           HeaderCase{"Referer", "http://example.com/", false},
           HeaderCase{"User-Agent", "Mozilla/5.0", false},
       }) {
    BrowserGuard guard(47890);
    guard.see_header(c.name, c.value);
    EXPECT_EQ(guard.refused(), c.refused) << c.name << ": " << c.value;
  }
}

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
  EXPECT_EQ(reply.body_view(), "Cross-origin requests are not allowed");
}

}  // namespace
}  // namespace helper
