/*
 * Turns a count of seconds since 1970 into the fixed 29-character HTTP date text and keeps the
 * current second's text per thread. http_date_now calls format_http_date only when the second has
 * changed since that thread's last call, so replies within one second share one formatting.
 */
#include "http_date.h"

#include <chrono>

namespace helper {
namespace {

constexpr const char* WEEKDAYS[] = {"Thu", "Fri", "Sat", "Sun", "Mon", "Tue", "Wed"};
constexpr const char* MONTHS[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                  "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Expects a value below 100, because it writes exactly two decimal digits.
void put2(char* at, unsigned value) {
  at[0] = static_cast<char>('0' + value / 10);
  at[1] = static_cast<char>('0' + value % 10);
}

}  // namespace

void format_http_date(long long unix_seconds, char (&out)[30]) {
  using namespace std::chrono;
  const sys_seconds when{seconds{unix_seconds}};
  const sys_days day = floor<days>(when);
  const year_month_day date{day};
  // The day is floored, so the time of day is never negative: -1 seconds gives day -1 and
  // 23:59:59.
  const hh_mm_ss clock{when - day};
  const long long day_number = day.time_since_epoch().count();
  // The second modulo keeps the index in 0..6 for days before 1970: day -1 gives -1 % 7 = -1, then
  // 6, which is "Wed".
  const char* weekday = WEEKDAYS[((day_number % 7) + 7) % 7];  // 1970-01-01 was a Thursday
  const char* month = MONTHS[static_cast<unsigned>(date.month()) - 1];
  const int year = static_cast<int>(date.year());

  char* at = out;
  for (int i = 0; i < 3; ++i) *at++ = weekday[i];
  *at++ = ',';
  *at++ = ' ';
  put2(at, static_cast<unsigned>(date.day()));
  at += 2;
  *at++ = ' ';
  for (int i = 0; i < 3; ++i) *at++ = month[i];
  *at++ = ' ';
  // The year goes out as two halves, so only years 0 to 9999 come out as four digits: 2024 gives
  // "20" then "24".
  put2(at, static_cast<unsigned>(year / 100));
  put2(at + 2, static_cast<unsigned>(year % 100));
  at += 4;
  *at++ = ' ';
  put2(at, static_cast<unsigned>(clock.hours().count()));
  at[2] = ':';
  put2(at + 3, static_cast<unsigned>(clock.minutes().count()));
  at[5] = ':';
  put2(at + 6, static_cast<unsigned>(clock.seconds().count()));
  at += 8;
  *at++ = ' ';
  *at++ = 'G';
  *at++ = 'M';
  *at++ = 'T';
  *at = '\0';
}

std::string_view http_date_now() {
  thread_local long long cached_second = -1;
  thread_local char cached[30];
  const long long now = std::chrono::duration_cast<std::chrono::seconds>(
                            std::chrono::system_clock::now().time_since_epoch())
                            .count();
  if (now != cached_second) {
    format_http_date(now, cached);
    cached_second = now;
  }
  // The length leaves out the terminator. The view points into this thread's buffer, which a later
  // call in another second overwrites.
  return {cached, 29};
}

}  // namespace helper
