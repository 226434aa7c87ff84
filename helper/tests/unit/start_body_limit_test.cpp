// The start body's limit on the wire, over both protocols: a body of exactly the limit
// is read and decoded, one byte more is refused with 413 before any decoding, and a
// declared length reserves no more than a small buffer.
#include <gtest/gtest.h>

#include <boost/asio/write.hpp>
#include <cstdio>

#include "http1_request_parser.h"
#include "request_limits.h"
#include "server_fixture.h"
#include "test_client.h"

namespace {

using test::HttpReply;
using test::RawClient;

constexpr std::size_t LIMIT = helper::MAX_START_BODY_BYTES;

// A valid start document padded with white space to exactly `size` bytes.
std::string start_body_of_size(std::size_t size) {
  // The document is 22 bytes. resize pads it with trailing spaces, which the decoder accepts after
  // the document. A size below 22 would cut the document short.
  std::string body = R"({"path":"p","arg":"a"})";
  body.resize(size, ' ');
  return body;
}

// Encodes a body as chunked transfer coding, with each size in hex. For example, a body of 65537
// bytes with chunk_size 65536 gives "10000\r\n" plus 65536 bytes, then "1\r\n" plus 1 byte, then
// the terminating "0\r\n\r\n". An empty body gives only the terminator.
std::string chunked(const std::string& body, std::size_t chunk_size) {
  std::string out;
  for (std::size_t at = 0; at < body.size(); at += chunk_size) {
    const std::string piece = body.substr(at, chunk_size);
    // A 64-bit size is at most 16 hex digits; with CRLF and the terminating NUL that is 19 bytes,
    // which fits.
    char size[20];
    std::snprintf(size, sizeof size, "%zx\r\n", piece.size());
    out += size + piece + "\r\n";
  }
  return out + "0\r\n\r\n";
}

enum class Framing { ContentLength, Chunked, Http2 };

struct LimitCase {
  Framing framing;
  std::size_t size;
  int status;
};

class StartBodyLimit : public ::testing::TestWithParam<LimitCase> {
 protected:
  test::RunningServer server;
};

TEST_P(StartBodyLimit, AtTheLimitIsReadOneByteMoreIs413) {
  const LimitCase& c = GetParam();
  const std::string body = start_body_of_size(c.size);
  HttpReply reply;
  if (c.framing == Framing::Http2) {
    test::Http2Client client(server.port());
    // A single HTTP/2 exchange carrying the body. Its reply is copied into the same HttpReply the
    // HTTP/1 paths fill.
    auto replies = client.exchange({{"POST", "/start", {}, body}});
    ASSERT_EQ(replies.size(), 1u);
    reply = replies[0];
  } else {
    RawClient client(server.port());
    std::string request = "POST /start HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    if (c.framing == Framing::Chunked) {
      // 64 KiB chunks spread the body over several chunks. Since the chunked case at LIMIT is
      // accepted even though its wire bytes exceed LIMIT, the limit counts decoded body bytes, not
      // chunk framing.
      request += "Transfer-Encoding: chunked\r\n\r\n" + chunked(body, 64 * 1024);
    } else {
      request += "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    }
    boost::system::error_code ignored;  // a refusal may close before everything is sent
    // The whole request is written before the reply is read; a write cut short by the server's
    // close is tolerated.
    boost::asio::write(client.socket(), boost::asio::buffer(request), ignored);
    auto read = client.read_reply();
    ASSERT_TRUE(read);
    reply = *read;
    // Only over HTTP/1 is a closed connection checked after a 413.
    if (c.status == 413) {
      EXPECT_TRUE(client.closed_by_server());
    }
  }
  EXPECT_EQ(reply.status, c.status);
  if (c.status == 413) {
    EXPECT_EQ(reply.body, "Request body too large");
    // The start handler was never called, so the refusal came before decoding.
    EXPECT_TRUE(server.starts().empty());
  } else {
    ASSERT_EQ(server.starts().size(), 1u);
    // The padding spaces do not reach the decoded params.
    EXPECT_EQ(server.starts()[0], (helper::StartParams{"p", "a"}));
  }
}

INSTANTIATE_TEST_SUITE_P(BothProtocols, StartBodyLimit,
                         ::testing::Values(LimitCase{Framing::ContentLength, LIMIT, 200},
                                           LimitCase{Framing::ContentLength, LIMIT + 1, 413},
                                           LimitCase{Framing::Chunked, LIMIT, 200},
                                           LimitCase{Framing::Chunked, LIMIT + 1, 413},
                                           LimitCase{Framing::Http2, LIMIT, 200},
                                           LimitCase{Framing::Http2, LIMIT + 1, 413}));

TEST(StartBodyBuffer, ADeclaredLengthReservesOnlyASmallBuffer) {
  // keep_body makes the parser store the body, so the buffer it reserved can be inspected.
  helper::Http1RequestParser parser(47890);
  parser.keep_body();
  // The head declares LIMIT bytes, but only one body byte follows it.
  const std::string head = "POST /start HTTP/1.1\r\nContent-Length: " + std::to_string(LIMIT) + "\r\n\r\n{";
  boost::beast::error_code error;
  parser.put(boost::asio::buffer(head), error);
  ASSERT_FALSE(error) << error.message();
  EXPECT_EQ(parser.body(), "{");
  // Capacity stays within START_BODY_RESERVE_BYTES, so a large declared length is not reserved up
  // front.
  EXPECT_LE(parser.body().capacity(), helper::START_BODY_RESERVE_BYTES);
}

}  // namespace
