// Which Content-Type values the start route takes as JSON.
#include <gtest/gtest.h>

#include "content_type.h"

namespace helper {
namespace {

TEST(ContentType, AcceptsJsonInAnyCaseWithParameters) {
  // Type and subtype match in any letter case, parameters may follow a semicolon with spaces or
  // tabs around it, quoted parameter values are allowed, and trailing whitespace after the type is
  // tolerated.
  for (const char* value : {"application/json", "APPLICATION/JSON", "Application/Json", "application/json;charset=utf-8",
                            "application/json; charset=utf-8", "application/json ; charset=\"utf-8\"",
                            "application/json;\tq=1; x=y", "application/json "}) {
    EXPECT_TRUE(is_json_content_type(value)) << value;
  }
}

TEST(ContentType, RefusesOtherOrMalformedValues) {
  // Each refused value breaks one rule: a different or longer subtype, whitespace inside the type,
  // a missing part, a dangling semicolon or valueless parameter, an unterminated quote, trailing
  // text, a control byte, or a non-ASCII parameter byte.
  for (const char* value : {"", "text/plain", "application/xml", "application/jsonp", "application/ json",
                            "application /json", "application", "application/", "/json", "json",
                            "application/json;", "application/json; charset", "application/json; =x",
                            "application/json; a=\"unterminated", "application/json x",
                            "application/json\x7f", "application/json; a=\xc3\xa9", "text/json",
                            "application/json/x"}) {
    // The value is streamed into the failure message so a failing entry names itself.
    EXPECT_FALSE(is_json_content_type(value)) << value;
  }
}

}  // namespace
}  // namespace helper
