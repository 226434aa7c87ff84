// Failures inside the server stay inside one connection or one request: a handler that
// throws on a connection's thread ends that connection; one that throws on the
// blocking pool is answered with its text; the server keeps serving either way.
#include <gtest/gtest.h>

#include <new>
#include <stdexcept>

#include "server_fixture.h"
#include "test_client.h"

namespace {

using test::RawClient;

void expect_ping_answered(std::uint16_t port) {
  RawClient http1(port);
  http1.send("GET /ping HTTP/1.1\r\n\r\n");
  auto reply = http1.read_reply();
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->status, 200);
  test::Http2Client http2(port);
  auto replies = http2.exchange({{"GET", "/ping", {}, std::nullopt}});
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_EQ(replies[0].status, 200);
}

TEST(SessionFailure, AHandlerThatThrowsEndsOnlyItsConnection) {
  test::RunningServer server(2, [](helper::RouteHandlers& handlers) {
    handlers.logs.run = []() -> helper::Reply { throw std::bad_alloc(); };
  });
  for (int round = 0; round < 3; ++round) {
    RawClient http1(server.port());
    http1.send("GET /logs HTTP/1.1\r\n\r\n");
    EXPECT_FALSE(http1.read_reply());  // closed without a reply
    test::Http2Client http2(server.port());
    auto replies = http2.exchange({{"GET", "/logs", {}, std::nullopt}});
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0].status, 0);  // the connection ended before a reply
    expect_ping_answered(server.port());
  }
}

TEST(SessionFailure, ABlockingHandlerThatThrowsIsAnsweredWithItsText) {
  test::RunningServer server(2, [](helper::RouteHandlers& handlers) {
    handlers.stop.run = []() -> helper::Reply { throw std::runtime_error("the process table is full"); };
  });
  RawClient http1(server.port());
  for (int round = 0; round < 5; ++round) {
    test::Http2Client http2(server.port());
    http1.send("POST /stop HTTP/1.1\r\nContent-Length: 0\r\n\r\n");
    auto reply = http1.read_reply();
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status_line, "HTTP/1.1 500 Internal Server Error");
    EXPECT_EQ(reply->body, "the process table is full");
    auto replies = http2.exchange({{"POST", "/stop", {}, std::nullopt}, {"GET", "/ping", {}, std::nullopt}});
    ASSERT_EQ(replies.size(), 2u);
    EXPECT_EQ(replies[0].status, 500);
    EXPECT_EQ(replies[0].body, "the process table is full");
    EXPECT_EQ(replies[1].status, 200);
  }
  // The HTTP/1 connection is still open and in step.
  http1.send("GET /ping HTTP/1.1\r\n\r\n");
  auto reply = http1.read_reply();
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->status, 200);
}

}  // namespace
