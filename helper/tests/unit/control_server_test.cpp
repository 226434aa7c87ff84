// The control server on the wire: routing, framing, persistence, malformed requests,
// the start route's body steps, the browser guard, and the same over HTTP/2.
#include <gtest/gtest.h>

#include <nghttp2/nghttp2.h>

#include <boost/asio/write.hpp>
#include <regex>
#include <thread>

#include "expected_program_digest.h"
#include "request_limits.h"
#include "server_fixture.h"
#include "test_client.h"

namespace {

using test::HttpReply;
using test::RawClient;

const std::string DIGEST(helper::EXPECTED_PROGRAM_DIGEST);

std::string get(const std::string& target, const std::string& version = "HTTP/1.1") {
  return "GET " + target + " " + version + "\r\nHost: 127.0.0.1\r\n\r\n";
}

std::string post(const std::string& target, const std::string& body, const std::string& extra_headers = "") {
  return "POST " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + extra_headers +
         "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

class ControlServerTest : public ::testing::Test {
 protected:
  HttpReply exchange(const std::string& request) {
    RawClient client(server.port());
    client.send(request);
    auto reply = client.read_reply();
    EXPECT_TRUE(reply.has_value()) << request;
    return reply.value_or(HttpReply{});
  }

  test::RunningServer server;
};

struct WireCase {
  std::string request;
  int status;
  std::string body;
};

TEST_F(ControlServerTest, RoutesEveryRequestOrRefuses405) {
  const std::string REFUSED = "HTTP method not allowed";
  const std::vector<WireCase> cases{
      {get("/ping"), 200, DIGEST},
      {get("/ping/"), 200, DIGEST},
      {get("/ping/x"), 200, DIGEST},
      {get("/ping?x=1"), 200, DIGEST},
      {"GET /ping HTTP/1.1\r\nContent-Length: 5\r\n\r\nhello", 200, DIGEST},  // a body changes nothing
      {get("/logs"), 200, "A\n\nB\n"},
      {post("/stop", ""), 200, ""},
      {post("/stop", "ignored body"), 200, ""},
      {get("/Ping"), 405, REFUSED},
      {get("//ping"), 405, REFUSED},
      {get("/p%69ng"), 405, REFUSED},
      {post("/ping", ""), 405, REFUSED},
      {get("/start"), 405, REFUSED},
      {get("/stop"), 405, REFUSED},
      {post("/logs", ""), 405, REFUSED},
      {"HEAD /ping HTTP/1.1\r\n\r\n", 405, ""},  // the length is said, the body is not sent
      {"PUT /start HTTP/1.1\r\nContent-Length: 0\r\n\r\n", 405, REFUSED},
      {get("/"), 405, REFUSED},
      {"BREW /ping HTTP/1.1\r\n\r\n", 405, REFUSED},
      {"OPTIONS * HTTP/1.1\r\n\r\n", 405, REFUSED},
      {post("/start", "{}", "Content-Type: text/plain\r\n"), 415, "The request's content-type is not supported"},
  };
  for (const auto& c : cases) {
    RawClient client(server.port());
    client.send(c.request);
    const bool head = c.request.rfind("HEAD", 0) == 0;
    auto reply = client.read_reply(head);
    ASSERT_TRUE(reply) << c.request;
    EXPECT_EQ(reply->status, c.status) << c.request;
    EXPECT_EQ(reply->body, c.body) << c.request;
    if (c.status != 200 || c.request.find("/logs") == std::string::npos)
      EXPECT_EQ(reply->header("content-type"), "text/plain; charset=utf-8") << c.request;
  }
}

TEST_F(ControlServerTest, RepliesCarryStatusLineDateAndLengthInLowerCase) {
  RawClient client(server.port());
  client.send(get("/ping"));
  auto reply = client.read_reply();
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->status_line, "HTTP/1.1 200 OK");
  ASSERT_EQ(reply->headers.size(), 3u);
  EXPECT_EQ(reply->headers[0], (std::pair<std::string, std::string>{"content-type", "text/plain; charset=utf-8"}));
  EXPECT_EQ(reply->headers[1], (std::pair<std::string, std::string>{"content-length", "64"}));
  EXPECT_EQ(reply->headers[2].first, "date");
  EXPECT_TRUE(std::regex_match(reply->headers[2].second, std::regex(R"(\w{3}, \d\d \w{3} \d{4} \d\d:\d\d:\d\d GMT)")));

  client.send(get("/logs"));
  reply = client.read_reply();
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->header("content-type"), "text/plain");  // the handler's own, not added beside it

  client.send("GET /nothing HTTP/1.0\r\n\r\n");
  reply = client.read_reply();
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->status_line, "HTTP/1.0 405 Method Not Allowed");
}

TEST_F(ControlServerTest, PipelinedRequestsAreAnsweredInOrderOnOneConnection) {
  RawClient client(server.port());
  client.send(get("/ping") + get("/nope") + post("/stop", "xyz") + get("/logs") + get("/ping"));
  const std::vector<std::pair<int, std::string>> expected{
      {200, DIGEST}, {405, "HTTP method not allowed"}, {200, ""}, {200, "A\n\nB\n"}, {200, DIGEST}};
  for (const auto& [status, body] : expected) {
    auto reply = client.read_reply();
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, status);
    EXPECT_EQ(reply->body, body);
  }
  // Still open: one more request on the same connection.
  client.send(get("/ping"));
  ASSERT_TRUE(client.read_reply());
}

TEST_F(ControlServerTest, HeadRepliesSayTheLengthButSendNoBody) {
  RawClient client(server.port());
  client.send("HEAD /ping HTTP/1.1\r\n\r\n" + get("/ping"));
  auto head = client.read_reply(/*head_only=*/true);
  ASSERT_TRUE(head);
  EXPECT_EQ(head->status, 405);
  EXPECT_EQ(head->header("content-length"), "23");
  // The next reply starts right after the head: no body bytes came in between.
  auto next = client.read_reply();
  ASSERT_TRUE(next);
  EXPECT_EQ(next->status_line, "HTTP/1.1 200 OK");
  EXPECT_EQ(next->body, DIGEST);
}

TEST_F(ControlServerTest, Http10ClosesUnlessKeepAliveIsAsked) {
  {
    RawClient client(server.port());
    client.send("GET /ping HTTP/1.0\r\n\r\n");
    auto reply = client.read_reply();
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status_line, "HTTP/1.0 200 OK");
    EXPECT_FALSE(reply->header("connection"));
    EXPECT_TRUE(client.closed_by_server());
  }
  {
    RawClient client(server.port());
    client.send("GET /ping HTTP/1.0\r\nConnection: keep-alive\r\n\r\n");
    auto reply = client.read_reply();
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->header("connection"), "keep-alive");
    client.send("GET /ping HTTP/1.0\r\nConnection: keep-alive\r\n\r\n");
    ASSERT_TRUE(client.read_reply());
  }
  {
    RawClient client(server.port());
    client.send("GET /ping HTTP/1.1\r\nConnection: close\r\n\r\n");
    auto reply = client.read_reply();
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->header("connection"), "close");
    EXPECT_TRUE(client.closed_by_server());
  }
}

TEST_F(ControlServerTest, MalformedHeadsGetAnEmptyErrorAndTheConnectionCloses) {
  const std::vector<std::pair<std::string, int>> cases{
      {"GET /ping HTTP/1.1\r\nbad header line\r\n\r\n", 400},
      {"GET /ping HTTP/9.9\r\n\r\n", 400},
      {"GET /ping\r\n\r\n", 400},
      {"G(T /ping HTTP/1.1\r\n\r\n", 400},
      {"GET /pi ng HTTP/1.1\r\n\r\n", 400},
      {"GET /ping HTTP/1.1\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\n", 400},
      {"GET /" + std::string(70'000, 'a') + " HTTP/1.1\r\n\r\n", 414},
      {"GET /ping HTTP/1.1\r\nX-Big: " + std::string(420'000, 'b') + "\r\n\r\n", 431},
      {[] {
         std::string many = "GET /ping HTTP/1.1\r\n";
         for (int i = 0; i < 101; ++i) many += "X-" + std::to_string(i) + ": v\r\n";
         return many + "\r\n";
       }(),
       431},
  };
  for (const auto& [request, status] : cases) {
    RawClient client(server.port());
    client.send(request);
    auto reply = client.read_reply();
    ASSERT_TRUE(reply) << request.substr(0, 60);
    EXPECT_EQ(reply->status, status) << request.substr(0, 60);
    EXPECT_EQ(reply->body, "");
    EXPECT_TRUE(client.closed_by_server());
  }
}

TEST_F(ControlServerTest, HundredHeaderFieldsAreStillServed) {
  std::string request = "GET /ping HTTP/1.1\r\n";
  for (int i = 0; i < 100; ++i) request += "X-" + std::to_string(i) + ": v\r\n";
  EXPECT_EQ(exchange(request + "\r\n").status, 200);
}

TEST_F(ControlServerTest, StartDecodesItsBodyUnderEveryJsonContentType) {
  const std::string body = R"({"path":"C:\\p.exe","arg":"x y"})";
  EXPECT_EQ(exchange(post("/start", body)).status, 200);
  EXPECT_EQ(exchange(post("/start", body, "Content-Type: Application/JSON; charset=utf-8\r\n")).status, 200);
  EXPECT_EQ(exchange("POST /start HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n5\r\n[\"a\",\r\n4\r\n\"b\"]\r\n0\r\n\r\n").status,
            200);
  auto starts = server.starts();
  ASSERT_EQ(starts.size(), 3u);
  EXPECT_EQ(starts[0], (helper::StartParams{"C:\\p.exe", "x y"}));
  EXPECT_EQ(starts[2], (helper::StartParams{"a", "b"}));
}

TEST_F(ControlServerTest, StartRefusesUndecodableBodiesWith400) {
  HttpReply reply = exchange(post("/start", ""));
  EXPECT_EQ(reply.status, 400);
  EXPECT_EQ(reply.body, "Request body deserialize error: EOF while parsing a value at line 1 column 0");
  EXPECT_TRUE(server.starts().empty());
}

TEST_F(ControlServerTest, ExpectContinueGets100BeforeTheBodyIsSent) {
  RawClient client(server.port());
  const std::string body = R"(["a","b"])";
  client.send("POST /start HTTP/1.1\r\nExpect: 100-continue\r\nContent-Length: " + std::to_string(body.size()) +
              "\r\n\r\n");
  EXPECT_EQ(client.read_exactly(25), "HTTP/1.1 100 Continue\r\n\r\n");
  client.send(body);
  auto reply = client.read_reply();
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->status, 200);
  EXPECT_EQ(server.starts().size(), 1u);
}

TEST_F(ControlServerTest, ExpectContinueOnAnotherRouteGetsTheReplyAndNoBodyIsAwaited) {
  RawClient client(server.port());
  client.send("POST /stop HTTP/1.1\r\nExpect: 100-continue\r\nContent-Length: 10\r\n\r\n");
  auto reply = client.read_reply();
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->status_line, "HTTP/1.1 200 OK");
  EXPECT_TRUE(client.closed_by_server());
}

TEST_F(ControlServerTest, StartBodyOverTheLimitIs413BeforeAnyDecoding) {
  RawClient client(server.port());
  client.send("POST /start HTTP/1.1\r\nContent-Length: " + std::to_string(helper::MAX_START_BODY_BYTES + 1) +
              "\r\n\r\n{");
  auto reply = client.read_reply();
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->status_line, "HTTP/1.1 413 Payload Too Large");
  EXPECT_EQ(reply->body, "Request body too large");
  EXPECT_TRUE(client.closed_by_server());

  // A chunked body is cut off once it passes the limit.
  RawClient chunked(server.port());
  chunked.send("POST /start HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n");
  const std::string chunk(1024 * 1024, ' ');
  char size[16];
  std::snprintf(size, sizeof size, "%zx\r\n", chunk.size());
  boost::system::error_code ignored;
  for (std::uint64_t sent = 0; sent <= helper::MAX_START_BODY_BYTES; sent += chunk.size()) {
    boost::asio::write(chunked.socket(), boost::asio::buffer(std::string(size) + chunk + "\r\n"), ignored);
    if (ignored) break;
  }
  reply = chunked.read_reply();
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->status, 413);
  EXPECT_TRUE(server.starts().empty());
}

TEST_F(ControlServerTest, BrowserRequestsAreRefusedBeforeRouting) {
  const std::string port = std::to_string(server.port());
  const std::vector<std::pair<std::string, int>> cases{
      {"GET /ping HTTP/1.1\r\nOrigin: http://evil.example\r\n\r\n", 403},
      {"POST /stop HTTP/1.1\r\nOrigin: null\r\nContent-Length: 0\r\n\r\n", 403},
      {"GET /ping HTTP/1.1\r\nSec-Fetch-Site: cross-site\r\n\r\n", 403},
      {"GET /ping HTTP/1.1\r\nHost: evil.example:" + port + "\r\n\r\n", 403},
      {"GET /nothing HTTP/1.1\r\nHost: evil.example\r\n\r\n", 403},
      {"GET /ping HTTP/1.1\r\nSec-Fetch-Site: none\r\nHost: LOCALHOST:" + port + "\r\n\r\n", 200},
      {"GET /ping HTTP/1.1\r\nHost: 127.0.0.1:" + port + "\r\n\r\n", 200},
      {"GET /ping HTTP/1.0\r\n\r\n", 200},
  };
  for (const auto& [request, status] : cases) {
    HttpReply reply = exchange(request);
    EXPECT_EQ(reply.status, status) << request;
    if (status == 403) {
      EXPECT_EQ(reply.body, "Cross-origin requests are not allowed");
      EXPECT_EQ(reply.header("content-type"), "text/plain; charset=utf-8");
    }
  }
  EXPECT_EQ(server.stops(), 0);
}

TEST_F(ControlServerTest, IdleAndSlowClientsAreNotTimedOut) {
  RawClient client(server.port());
  const std::string request = get("/ping");
  for (char c : request) {
    client.send(std::string(1, c));
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  ASSERT_TRUE(client.read_reply());
}

// --- HTTP/2 -------------------------------------------------------------------------

TEST_F(ControlServerTest, Http2AnnouncesItsSettingsAndRoutesLikeHttp1) {
  test::Http2Client client(server.port());
  std::vector<test::Http2Request> requests{
      {"GET", "/ping", {}, {}},
      {"GET", "/ping/x?y", {}, {}},
      {"GET", "/logs", {}, {}},
      {"POST", "/stop", {}, std::string("ignored")},
      {"HEAD", "/ping", {}, {}},
      {"GET", "/Ping", {}, {}},
      {"POST", "/start", {{"content-type", "text/plain"}}, std::string("{}")},
      {"POST", "/start", {}, std::string(R"({"arg":"b","path":"a"})")},
      {"POST", "/start", {}, std::string("[1]")},
      {"GET", "/ping", {{"origin", "http://evil.example"}}, {}},
      {"GET", "/ping", {{":authority", "evil.example"}}, {}},
  };
  auto replies = client.exchange(requests);
  ASSERT_EQ(replies.size(), requests.size());
  EXPECT_EQ(replies[0].status, 200);
  EXPECT_EQ(replies[0].body, DIGEST);
  EXPECT_EQ(replies[0].header("content-length"), "64");
  EXPECT_TRUE(replies[0].header("date"));
  EXPECT_EQ(replies[0].header("content-type"), "text/plain; charset=utf-8");
  EXPECT_EQ(replies[1].body, DIGEST);
  EXPECT_EQ(replies[2].body, "A\n\nB\n");
  EXPECT_EQ(replies[2].header("content-type"), "text/plain");
  EXPECT_EQ(replies[3].status, 200);
  EXPECT_EQ(replies[4].status, 405);
  EXPECT_EQ(replies[5].status, 405);
  EXPECT_EQ(replies[5].body, "HTTP method not allowed");
  EXPECT_EQ(replies[6].status, 415);
  EXPECT_EQ(replies[7].status, 200);
  EXPECT_EQ(replies[8].status, 400);
  EXPECT_EQ(replies[8].body.rfind("Request body deserialize error: ", 0), 0u);
  EXPECT_EQ(replies[9].status, 403);
  EXPECT_EQ(replies[10].status, 403);
  auto starts = server.starts();
  ASSERT_EQ(starts.size(), 1u);
  EXPECT_EQ(starts[0], (helper::StartParams{"a", "b"}));
  EXPECT_EQ(server.stops(), 1);

  EXPECT_EQ(client.server_settings[NGHTTP2_SETTINGS_INITIAL_WINDOW_SIZE], 1'048'576u);
  EXPECT_EQ(client.server_settings[NGHTTP2_SETTINGS_MAX_FRAME_SIZE], 16'384u);
  EXPECT_EQ(client.server_settings[NGHTTP2_SETTINGS_MAX_HEADER_LIST_SIZE], 16'777'216u);
  EXPECT_EQ(client.server_settings.count(NGHTTP2_SETTINGS_MAX_CONCURRENT_STREAMS), 0u);
}

TEST_F(ControlServerTest, Http2LargeStartBodyIsReadWhole) {
  test::Http2Client client(server.port());
  // Three bodies on one connection, together beyond its window: flow control must move.
  const std::string path(900 * 1024, 'p');
  const test::Http2Request start{"POST", "/start", {}, R"({"path":")" + path + R"(","arg":""})"};
  auto replies = client.exchange({start, start, start});
  ASSERT_EQ(replies.size(), 3u);
  for (const auto& reply : replies) EXPECT_EQ(reply.status, 200);
  auto starts = server.starts();
  ASSERT_EQ(starts.size(), 3u);
  for (const auto& params : starts) EXPECT_EQ(params.path.size(), path.size());
}

// --- concurrency ----------------------------------------------------------------------

TEST_F(ControlServerTest, ManyClientsAtOnceAllGetTheirReplies) {
  constexpr int CLIENTS = 8;
  constexpr int REQUESTS = 50;
  std::atomic<int> good{0};
  std::vector<std::thread> clients;
  for (int c = 0; c < CLIENTS; ++c) {
    clients.emplace_back([&, c] {
      if (c % 2 == 0) {
        RawClient client(server.port());
        for (int i = 0; i < REQUESTS; ++i) {
          client.send(i % 5 == 0 ? post("/stop", "") : get("/ping"));
          auto reply = client.read_reply();
          if (reply && reply->status == 200) ++good;
        }
      } else {
        test::Http2Client client(server.port());
        std::vector<test::Http2Request> requests(REQUESTS, test::Http2Request{});
        for (int i = 0; i < REQUESTS; i += 5) requests[i] = {"POST", "/stop", {}, {}};
        for (const auto& reply : client.exchange(requests)) good += reply.status == 200;
      }
    });
  }
  for (auto& t : clients) t.join();
  EXPECT_EQ(good.load(), CLIENTS * REQUESTS);
  EXPECT_EQ(server.stops(), CLIENTS * REQUESTS / 5);
}

TEST(ControlServerLifetime, ShuttingDownClosesEveryConnectionAndTheListener) {
  test::RunningServer server;
  RawClient client(server.port());
  client.send(get("/ping"));
  ASSERT_TRUE(client.read_reply());
  server.shut_down();
  EXPECT_TRUE(client.closed_by_server());
  // Nobody listens on the port any more: a new connection is refused.
  boost::asio::io_context io;
  helper::tcp::socket probe(io);
  boost::system::error_code error;
  probe.connect(helper::tcp::endpoint(boost::asio::ip::make_address_v4("127.0.0.1"), server.port()), error);
  EXPECT_EQ(error, boost::asio::error::connection_refused) << error.message();
}

TEST(ControlServerOpen, ASecondListenerOnTheSamePortFails) {
  test::RunningServer first;
  boost::asio::io_context io;
  helper::ControlServer second(io, {});
  auto error = second.open("127.0.0.1", first.port());
  ASSERT_TRUE(error.has_value());
  EXPECT_NE(error->code, 0u);
}

}  // namespace
