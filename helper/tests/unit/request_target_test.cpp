// Request heads on the wire: the forms of the request target, line endings, the exact
// head limit, transfer codings that leave a body's length unknown, and bytes that are
// no part of a URI.
#include <gtest/gtest.h>

#include "http1_request_parser.h"
#include "server_fixture.h"
#include "test_client.h"

namespace {

using test::HttpReply;
using test::RawClient;

const std::string REFUSED = "HTTP method not allowed";

struct TargetCase {
  std::string request;
  int status;
  std::string body;  // for 403, 405 and 200 from the test's logs handler
  bool closes;       // the server closes after the reply
};

class RequestTargets : public ::testing::TestWithParam<TargetCase> {
 protected:
  test::RunningServer server;
};

TEST_P(RequestTargets, AnswerOnTheWire) {
  const TargetCase& c = GetParam();
  RawClient client(server.port());
  client.send(c.request);
  auto reply = client.read_reply();
  ASSERT_TRUE(reply) << c.request;
  EXPECT_EQ(reply->status, c.status) << c.request;
  EXPECT_EQ(reply->body, c.body) << c.request;
  if (c.closes) {
    EXPECT_TRUE(client.closed_by_server()) << c.request;
  }
  EXPECT_EQ(server.stops(), 0) << c.request;
}

const std::string PORT_PLACEHOLDER = "{port}";

INSTANTIATE_TEST_SUITE_P(
    Forms, RequestTargets,
    ::testing::Values(
        // Absolute-form is routed by its path; its authority stands in for Host.
        TargetCase{"GET http://127.0.0.1/logs HTTP/1.1\r\n\r\n", 200, "A\n\nB\n", false},
        TargetCase{"GET http://localhost/logs?x=1 HTTP/1.1\r\nHost: evil.example\r\n\r\n", 200, "A\n\nB\n", false},
        TargetCase{"GET http://evil.example/logs HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", 403,
                   "Cross-origin requests are not allowed", false},
        TargetCase{"GET http://127.0.0.1/ HTTP/1.1\r\n\r\n", 405, REFUSED, false},
        // Neither origin-form, absolute-form nor "*": no route matches.
        TargetCase{"GET logs HTTP/1.1\r\n\r\n", 405, REFUSED, false},
        TargetCase{"GET 127.0.0.1:1/logs HTTP/1.1\r\n\r\n", 405, REFUSED, false},
        TargetCase{"OPTIONS * HTTP/1.1\r\n\r\n", 405, REFUSED, false},
        TargetCase{"GET * HTTP/1.1\r\n\r\n", 405, REFUSED, false},
        // A bare LF ends a line as CRLF does, also mixed with CRLF.
        TargetCase{"GET /logs HTTP/1.0\n\n", 200, "A\n\nB\n", true},
        TargetCase{"GET /logs HTTP/1.1\nHost: 127.0.0.1\r\nX-A: b\n\r\n", 200, "A\n\nB\n", false},
        TargetCase{"\r\nGET /logs HTTP/1.1\r\n\r\n", 200, "A\n\nB\n", false},
        // Bytes outside the URI characters.
        TargetCase{"POST /s\xffop HTTP/1.1\r\nContent-Length: 0\r\n\r\n", 400, "", true},
        TargetCase{"GET /logs\x01 HTTP/1.1\r\n\r\n", 400, "", true},
        TargetCase{"GET /lo\"gs HTTP/1.1\r\n\r\n", 400, "", true},
        TargetCase{"GET /logs{} HTTP/1.1\r\n\r\n", 400, "", true},
        TargetCase{"GET /l%6Fgs?a=b&c=[d]@:!$'()*+,;~ HTTP/1.1\r\n\r\n", 405, REFUSED, false},
        // A body whose length cannot be known: refused on every route, and closed.
        TargetCase{"POST /stop HTTP/1.1\r\nTransfer-Encoding: hunked\r\n\r\nPOST /stop HTTP/1.1\r\n\r\n", 400, "",
                   true},
        TargetCase{"POST /stop HTTP/1.1\r\nTransfer-Encoding: gzip\r\n\r\n", 400, "", true},
        TargetCase{"GET /logs HTTP/1.1\r\nTransfer-Encoding: chunked, gzip\r\n\r\n", 400, "", true},
        TargetCase{"POST /start HTTP/1.1\r\nTransfer-Encoding: chunked\r\nTransfer-Encoding: gzip\r\n\r\n", 400, "",
                   true},
        TargetCase{"POST /stop HTTP/1.1\r\nTransfer-Encoding: chunkedx\r\n\r\n", 400, "", true}));

TEST(RequestTargetsChunked, AChunkedBodyOnARouteThatReadsNoneIsDroppedWhole) {
  test::RunningServer server;
  RawClient client(server.port());
  client.send("POST /stop HTTP/1.1\r\nTransfer-Encoding: gzip, chunked\r\n\r\n5\r\nGET /\r\n0\r\n\r\n"
              "GET /logs HTTP/1.1\r\n\r\n");
  auto first = client.read_reply();
  ASSERT_TRUE(first);
  EXPECT_EQ(first->status, 200);
  auto second = client.read_reply();
  ASSERT_TRUE(second);
  EXPECT_EQ(second->body, "A\n\nB\n");
  EXPECT_EQ(server.stops(), 1);
}

// A head of `size` bytes in all: request line, one padding field, the empty line.
std::string head_of_size(std::size_t size, const std::string& line_end) {
  const std::string start = "GET /logs HTTP/1.1" + line_end + "X-Pad: ";
  const std::size_t fixed = start.size() + 2 * line_end.size();
  return start + std::string(size - fixed, 'p') + line_end + line_end;
}

TEST(RequestHeadLimit, CountsTheWholeHeadAsSent) {
  struct Case {
    std::size_t size;
    std::string line_end;
    int status;
  };
  const std::size_t LIMIT = helper::MAX_REQUEST_HEAD_BYTES;
  test::RunningServer server;
  for (const Case& c : {Case{LIMIT, "\r\n", 200}, Case{LIMIT + 1, "\r\n", 431}, Case{LIMIT, "\n", 200},
                        Case{LIMIT + 1, "\n", 431}}) {
    RawClient client(server.port());
    const std::string head = head_of_size(c.size, c.line_end);
    ASSERT_EQ(head.size(), c.size);
    client.send(head);
    auto reply = client.read_reply();
    ASSERT_TRUE(reply) << c.size;
    EXPECT_EQ(reply->status, c.status) << c.size << " bytes, line end size " << c.line_end.size();
    if (c.status == 431) {
      EXPECT_EQ(reply->status_line, "HTTP/1.1 431 Request Header Fields Too Large");
      EXPECT_TRUE(client.closed_by_server());
    }
  }
}

TEST(RequestHeadLimit, AnOversizedHeadWithNoEndIsRefusedWithoutWaitingForIt) {
  test::RunningServer server;
  RawClient client(server.port());
  client.send("GET /logs HTTP/1.0\r\nX-Pad: " + std::string(helper::MAX_REQUEST_HEAD_BYTES, 'p'));
  auto reply = client.read_reply();
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->status_line, "HTTP/1.0 431 Request Header Fields Too Large");
}

}  // namespace
