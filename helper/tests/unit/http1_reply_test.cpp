// The bytes of an HTTP/1 reply head.
#include <gtest/gtest.h>

#include <regex>

#include "http1_reply.h"

namespace helper {
namespace {

// The date changes with the clock, so every date line is replaced by a fixed marker before
// comparing; the pattern ends at the first carriage return.
std::string without_date(std::string head) {
  return std::regex_replace(head, std::regex("date: [^\r]*\r\n"), "date: *\r\n");
}

TEST(Http1Reply, FramesStatusContentTypeLengthAndDate) {
  std::string head;
  // false gives HTTP/1.1, and ConnectionHeader::None adds no connection line; text_reply supplies
  // the UTF-8 plain text content type.
  append_http1_reply_head(head, false, text_reply(200, "abc"), ConnectionHeader::None);
  EXPECT_EQ(without_date(head), "HTTP/1.1 200 OK\r\ncontent-type: text/plain; charset=utf-8\r\ncontent-length: 3\r\ndate: *\r\n\r\n");
}

TEST(Http1Reply, Http10KeepAliveIsSaid) {
  std::string head;
  // true gives an HTTP/1.0 status line, and KeepAlive appends the connection line after date.
  append_http1_reply_head(head, true, Reply{405, "text/plain", std::string()}, ConnectionHeader::KeepAlive);
  EXPECT_EQ(without_date(head),
            "HTTP/1.0 405 Method Not Allowed\r\ncontent-type: text/plain\r\ncontent-length: 0\r\ndate: *\r\n"
            "connection: keep-alive\r\n\r\n");
}

TEST(Http1Reply, ErrorHeadHasNoContentTypeAndCloses) {
  std::string head;
  // An error head has no content type, a zero length, a date, and connection: close.
  append_http1_error_head(head, false, 431);
  EXPECT_EQ(without_date(head),
            "HTTP/1.1 431 Request Header Fields Too Large\r\ncontent-length: 0\r\ndate: *\r\nconnection: close\r\n\r\n");
}

TEST(Http1Reply, ReasonPhrases) {
  EXPECT_EQ(reason_phrase(400), "Bad Request");
  EXPECT_EQ(reason_phrase(413), "Payload Too Large");
  EXPECT_EQ(reason_phrase(414), "URI Too Long");
  EXPECT_EQ(reason_phrase(415), "Unsupported Media Type");
}

}  // namespace
}  // namespace helper
