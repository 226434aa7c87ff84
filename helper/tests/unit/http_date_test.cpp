// The date header's format.
#include <gtest/gtest.h>

#include <regex>

#include "http_date.h"

namespace helper {
namespace {

// The instants cover the epoch, a time with every field non-zero, the leap day of a century year
// divisible by 400, the last second of a year, and 4102444800, which lies beyond the signed 32-bit
// range of seconds.
TEST(HttpDate, FormatsKnownInstants) {
  struct Case {
    long long seconds;
    const char* text;
  };
  for (const Case& c : {Case{0, "Thu, 01 Jan 1970 00:00:00 GMT"}, Case{784111777, "Sun, 06 Nov 1994 08:49:37 GMT"},
                        Case{951782400, "Tue, 29 Feb 2000 00:00:00 GMT"}, Case{1798761599, "Thu, 31 Dec 2026 23:59:59 GMT"},
                        Case{4102444800, "Fri, 01 Jan 2100 00:00:00 GMT"}}) {
    // Thirty bytes hold the 29 characters of the fixed form and the terminator that EXPECT_STREQ
    // reads up to.
    char out[30];
    format_http_date(c.seconds, out);
    EXPECT_STREQ(out, c.text) << c.seconds;
  }
}

TEST(HttpDate, NowHasTheHttpForm) {
  const std::string now(http_date_now());
  // Only the shape is checked, not that the values match the clock.
  EXPECT_TRUE(std::regex_match(now, std::regex(R"((Mon|Tue|Wed|Thu|Fri|Sat|Sun), \d\d (Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) \d{4} \d\d:\d\d:\d\d GMT)")))
      << now;
}

}  // namespace
}  // namespace helper
