// The control server on the wire: routing, framing, persistence, malformed requests,
// the start route's body steps, the browser guard, and the same over HTTP/2.
#include <gtest/gtest.h>

#include <nghttp2/nghttp2.h>

#include <algorithm>
#include <boost/asio/write.hpp>
#include <cctype>
#include <tuple>
#include <regex>
#include <thread>

#include "expected_program_digest.h"
#include "request_limits.h"
#include "server_fixture.h"
#include "shared_cases.h"
#include "test_client.h"

namespace {

using test::HttpReply;
using test::RawClient;

// Held as a std::string so it compares directly with reply bodies; the content-length of 64
// checked for /ping replies below is its length.
const std::string DIGEST(helper::EXPECTED_PROGRAM_DIGEST);

// Builds a minimal request head with a Host header; the version defaults to HTTP/1.1 but can be
// set, for example, to HTTP/1.0.
std::string get(const std::string& target, const std::string& version = "HTTP/1.1") {
  return "GET " + target + " " + version + "\r\nHost: 127.0.0.1\r\n\r\n";
}

// Content-Length comes from body.size(), so the server reads exactly this body and a pipelined
// request that follows starts right after it; each extra header must end in CRLF.
std::string post(const std::string& target, const std::string& body, const std::string& extra_headers = "") {
  return "POST " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + extra_headers +
         "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

// gtest builds a new fixture for each test, so every TEST_F gets its own RunningServer and its own
// handler call records.
class ControlServerTest : public ::testing::Test {
 protected:
  // Sends one request on a fresh connection and reads one reply; a missing reply is reported with
  // the request text, and an empty HttpReply is returned so the caller's later checks still run.
  HttpReply exchange(const std::string& request) {
    RawClient client(server.port());
    client.send(request);
    auto reply = client.read_reply();
    EXPECT_TRUE(reply.has_value()) << request;
    return reply.value_or(HttpReply{});
  }

  test::RunningServer server;
};

// What the stand-in handlers answer, and what each row's expectation means on the wire.
void expect_reply_of_row(const test::RouteCase& c, const HttpReply& reply, bool with_status_line = true) {
  // HEAD replies carry no body, so for HEAD only the advertised content-length is compared with
  // the length of the row's reply text.
  const bool head = c.method == "HEAD";
  if (c.handler.empty()) {
    // Callers pass false for HTTP/2 replies, which have no status line to compare.
    if (with_status_line) {
      EXPECT_EQ(reply.status_line, c.status_line);
    }
    if (head) {
      EXPECT_EQ(reply.header("content-length"), std::to_string(c.reply.size()));
    } else {
      EXPECT_EQ(reply.body, c.reply);
    }
    EXPECT_EQ(reply.header("content-type"), "text/plain; charset=utf-8");
    return;
  }
  if (with_status_line) {
    EXPECT_EQ(reply.status_line, "HTTP/1.1 200 OK");
  }
  if (c.handler == "ping") {
    EXPECT_EQ(reply.body, DIGEST);
  } else if (c.handler == "logs") {
    EXPECT_EQ(reply.body, "A\n\nB\n");
  } else if (c.handler == "stop" || c.handler == "start") {
    EXPECT_EQ(reply.body, "");
  } else {
    // Catches table rows that name a handler this function has no expectation for.
    ADD_FAILURE() << "unknown handler " << c.handler;
  }
  // The handler's own content type, not one added beside it.
  EXPECT_EQ(reply.header("content-type"), c.handler == "logs" ? "text/plain" : "text/plain; charset=utf-8");
}

// The calls the stand-in handlers saw for one row.
void expect_calls_of_row(const test::RouteCase& c, const test::RunningServer& server, std::size_t starts_before,
                         int stops_before, const std::vector<helper::StartParams>& starts) {
  // A start row must add exactly one recorded call, and the newest must equal the row's decoded
  // path and argument; every other row must leave the start count unchanged.
  if (c.handler == "start") {
    ASSERT_EQ(starts.size(), starts_before + 1);
    ASSERT_TRUE(c.params);
    EXPECT_EQ(starts.back(), (helper::StartParams{c.params->first, c.params->second}));
  } else {
    EXPECT_EQ(starts.size(), starts_before);
  }
  // The stop count rises by one only for a stop row; for example, stops_before 2 and a stop row
  // expect 3, and any other row expects 2.
  EXPECT_EQ(server.stops(), stops_before + (c.handler == "stop" ? 1 : 0));
}

// Separate fixture for the parameterized suite, so each row runs against its own fresh server.
class RouteRowTest : public ::testing::TestWithParam<test::RouteCase> {
 protected:
  test::RunningServer server;
};

TEST_P(RouteRowTest, AnswersLikeTheRow) {
  const test::RouteCase& c = GetParam();
  // The stop count is read before the request is sent, while starts_before is passed as 0 for this
  // row's own server.
  const int stops_before = server.stops();
  RawClient client(server.port());
  client.send(c.http1_bytes());
  // For HEAD the reader must not wait for body bytes that the server does not send.
  auto reply = client.read_reply(/*head_only=*/c.method == "HEAD");
  ASSERT_TRUE(reply) << c.http1_bytes();
  expect_reply_of_row(c, *reply);
  expect_calls_of_row(c, server, 0, stops_before, server.starts());
}

// Keeps only the rows marked for the wire, moving each kept row out of the vector returned by
// route_cases.
std::vector<test::RouteCase> wire_route_cases() {
  std::vector<test::RouteCase> cases;
  for (test::RouteCase& c : test::route_cases())
    if (c.wire) cases.push_back(std::move(c));
  return cases;
}

// The index prefix keeps generated test names unique even when two rows share a name.
INSTANTIATE_TEST_SUITE_P(SharedTable, RouteRowTest, ::testing::ValuesIn(wire_route_cases()),
                         [](const ::testing::TestParamInfo<test::RouteCase>& info) {
                           return std::to_string(info.index) + "_" + test::test_name(info.param.name);
                         });

TEST_F(ControlServerTest, RepliesCarryStatusLineDateAndLengthInLowerCase) {
  RawClient client(server.port());
  client.send(get("/ping"));
  auto reply = client.read_reply();
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->status_line, "HTTP/1.1 200 OK");
  // Exactly three headers, in this order, for a plain HTTP/1.1 request: content-type,
  // content-length and date, with no connection header.
  ASSERT_EQ(reply->headers.size(), 3u);
  EXPECT_EQ(reply->headers[0], (std::pair<std::string, std::string>{"content-type", "text/plain; charset=utf-8"}));
  EXPECT_EQ(reply->headers[1], (std::pair<std::string, std::string>{"content-length", "64"}));
  EXPECT_EQ(reply->headers[2].first, "date");
  // The date must be in the fixed GMT form: a three-letter weekday, a two-digit day, a
  // three-letter month, a four-digit year and a time with seconds.
  EXPECT_TRUE(std::regex_match(reply->headers[2].second, std::regex(R"(\w{3}, \d\d \w{3} \d{4} \d\d:\d\d:\d\d GMT)")));

  client.send(get("/logs"));
  reply = client.read_reply();
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->header("content-type"), "text/plain");  // the handler's own, not added beside it

  // An HTTP/1.0 request with no Host to an unknown target still gets 405, and the status line
  // echoes version 1.0.
  client.send("GET /nothing HTTP/1.0\r\n\r\n");
  reply = client.read_reply();
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->status_line, "HTTP/1.0 405 Method Not Allowed");
}

TEST_F(ControlServerTest, PipelinedRequestsAreAnsweredInOrderOnOneConnection) {
  struct Step {
    std::string request;
    int status;
    std::string body;
  };
  // All five requests go out in one write; the replies must return in this order, the 405 must not
  // end the connection, and the stop body xyz must be consumed by its Content-Length so the next
  // request parses.
  const std::vector<Step> steps{
      {get("/ping"), 200, DIGEST},
      {get("/nope"), 405, "HTTP method not allowed"},
      {post("/stop", "xyz"), 200, ""},
      {get("/logs"), 200, "A\n\nB\n"},
      {get("/ping"), 200, DIGEST},
  };
  RawClient client(server.port());
  std::string all;
  for (const Step& step : steps) all += step.request;
  client.send(all);
  for (const Step& step : steps) {
    auto reply = client.read_reply();
    ASSERT_TRUE(reply) << step.request;
    EXPECT_EQ(reply->status, step.status) << step.request;
    EXPECT_EQ(reply->body, step.body) << step.request;
  }
  // Still open: one more request on the same connection.
  client.send(get("/ping"));
  ASSERT_TRUE(client.read_reply());
}

TEST_F(ControlServerTest, HeadRepliesSayTheLengthButSendNoBody) {
  RawClient client(server.port());
  // The HEAD and the GET are sent together, so any body bytes after the HEAD reply would be read
  // as the start of the second reply and break it.
  client.send("HEAD /ping HTTP/1.1\r\n\r\n" + get("/ping"));
  auto head = client.read_reply(/*head_only=*/true);
  ASSERT_TRUE(head);
  // HEAD /ping is not routed; it gets 405, and content-length 23 is the length of the text "HTTP
  // method not allowed" that is not sent.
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
    // An HTTP/1.0 reply with no keep-alive request carries no connection header, yet the server
    // still closes the connection.
    EXPECT_FALSE(reply->header("connection"));
    EXPECT_TRUE(client.closed_by_server());
  }
  {
    RawClient client(server.port());
    // Keep-alive on 1.0 is echoed back, and the connection stays open for a second request.
    client.send("GET /ping HTTP/1.0\r\nConnection: keep-alive\r\n\r\n");
    auto reply = client.read_reply();
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->header("connection"), "keep-alive");
    client.send("GET /ping HTTP/1.0\r\nConnection: keep-alive\r\n\r\n");
    ASSERT_TRUE(client.read_reply());
  }
  {
    RawClient client(server.port());
    // Connection: close on HTTP/1.1 is echoed back, then the server closes.
    client.send("GET /ping HTTP/1.1\r\nConnection: close\r\n\r\n");
    auto reply = client.read_reply();
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->header("connection"), "close");
    EXPECT_TRUE(client.closed_by_server());
  }
}

class MalformedHeadTest : public ::testing::TestWithParam<test::MalformedHeadCase> {
 protected:
  test::RunningServer server;
};

// Each malformed head gets its row's status line and an empty body, and the server then closes the
// connection.
TEST_P(MalformedHeadTest, GetsAnEmptyErrorAndTheConnectionCloses) {
  const test::MalformedHeadCase& c = GetParam();
  RawClient client(server.port());
  client.send(c.request);
  auto reply = client.read_reply();
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->status_line, c.status_line);
  EXPECT_EQ(reply->body, "");
  EXPECT_TRUE(client.closed_by_server());
}

INSTANTIATE_TEST_SUITE_P(SharedTable, MalformedHeadTest, ::testing::ValuesIn(test::malformed_head_cases()),
                         [](const ::testing::TestParamInfo<test::MalformedHeadCase>& info) {
                           return test::test_name(info.param.name);
                         });

// A hundred extra fields are accepted; this only sets a floor under the server's header limit, not
// its exact value.
TEST_F(ControlServerTest, HundredHeaderFieldsAreStillServed) {
  std::string request = "GET /ping HTTP/1.1\r\n";
  for (int i = 0; i < 100; ++i) request += "X-" + std::to_string(i) + ": v\r\n";
  EXPECT_EQ(exchange(request + "\r\n").status, 200);
}

TEST_F(ControlServerTest, StartDecodesAChunkedBody) {
  // Chunks of 5 and 4 bytes join into ["a","b"], which the start route takes as path a and
  // argument b.
  EXPECT_EQ(exchange("POST /start HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n5\r\n[\"a\",\r\n4\r\n\"b\"]\r\n0\r\n\r\n").status,
            200);
  auto starts = server.starts();
  ASSERT_EQ(starts.size(), 1u);
  EXPECT_EQ(starts[0], (helper::StartParams{"a", "b"}));
}

TEST_F(ControlServerTest, ExpectContinueGets100BeforeTheBodyIsSent) {
  RawClient client(server.port());
  const std::string body = R"(["a","b"])";
  client.send("POST /start HTTP/1.1\r\nExpect: 100-continue\r\nContent-Length: " + std::to_string(body.size()) +
              "\r\n\r\n");
  // 25 bytes is exactly the interim response; it is read before the body is sent, so the server
  // must answer the Expect header without waiting for the body.
  EXPECT_EQ(client.read_exactly(25), "HTTP/1.1 100 Continue\r\n\r\n");
  client.send(body);
  auto reply = client.read_reply();
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->status, 200);
  EXPECT_EQ(server.starts().size(), 1u);
}

TEST_F(ControlServerTest, ExpectContinueOnAnotherRouteGetsTheReplyAndNoBodyIsAwaited) {
  RawClient client(server.port());
  // The declared ten body bytes are never sent; the server replies anyway and then closes rather
  // than wait for them.
  client.send("POST /stop HTTP/1.1\r\nExpect: 100-continue\r\nContent-Length: 10\r\n\r\n");
  auto reply = client.read_reply();
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->status_line, "HTTP/1.1 200 OK");
  EXPECT_TRUE(client.closed_by_server());
}

TEST_F(ControlServerTest, StartBodyOverTheLimitIs413BeforeAnyDecoding) {
  RawClient client(server.port());
  // Only the declared length exceeds MAX_START_BODY_BYTES, by one byte, and a single body byte is
  // actually sent, so the 413 comes from the header alone.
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
  // 1 MiB chunks with a hex size line; writing stops early if a write fails because the server has
  // already closed.
  const std::string chunk(1024 * 1024, ' ');
  char size[16];
  std::snprintf(size, sizeof size, "%zx\r\n", chunk.size());
  boost::system::error_code ignored;
  // sent counts the bytes before each write, so the final write takes the total past the limit; if
  // the limit were 2 MiB, writes would go at 0, 1 and 2 MiB, 3 MiB in all.
  for (std::uint64_t sent = 0; sent <= helper::MAX_START_BODY_BYTES; sent += chunk.size()) {
    boost::asio::write(chunked.socket(), boost::asio::buffer(std::string(size) + chunk + "\r\n"), ignored);
    if (ignored) break;
  }
  reply = chunked.read_reply();
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->status, 413);
  // Neither oversized request reached the start handler.
  EXPECT_TRUE(server.starts().empty());
}

class BrowserGuardRowTest : public ::testing::TestWithParam<test::BrowserGuardCase> {
 protected:
  test::RunningServer server;
};

// Same shared table as the guard's unit test, here through a whole request: refused rows get the
// 403 text and allowed rows reach /ping.
TEST_P(BrowserGuardRowTest, RefusesBeforeRoutingOrServes) {
  std::string request = "GET /ping HTTP/1.1\r\n";
  // The row's headers are built for the port this server actually listens on.
  for (const auto& [name, value] : GetParam().headers_for(server.port())) request += name + ": " + value + "\r\n";
  RawClient client(server.port());
  client.send(request + "\r\n");
  auto reply = client.read_reply();
  ASSERT_TRUE(reply) << request;
  EXPECT_EQ(reply->header("content-type"), "text/plain; charset=utf-8");
  if (GetParam().refused) {
    EXPECT_EQ(reply->status_line, "HTTP/1.1 403 Forbidden");
    EXPECT_EQ(reply->body, "Cross-origin requests are not allowed");
  } else {
    EXPECT_EQ(reply->status_line, "HTTP/1.1 200 OK");
    EXPECT_EQ(reply->body, DIGEST);
  }
}

INSTANTIATE_TEST_SUITE_P(SharedTable, BrowserGuardRowTest, ::testing::ValuesIn(test::browser_guard_cases()),
                         [](const ::testing::TestParamInfo<test::BrowserGuardCase>& info) {
                           return std::to_string(info.index) + "_" + test::test_name(info.param.name);
                         });

TEST_F(ControlServerTest, BrowserRequestsAreRefusedBeforeAnyRoute) {
  struct Step {
    std::string request;
    int status;
  };
  // Each request uses its own connection; the guard runs before routing, so a refused stop never
  // reaches its handler and an unknown target gets 403 rather than 405.
  const std::vector<Step> steps{
      {"POST /stop HTTP/1.1\r\nOrigin: null\r\nContent-Length: 0\r\n\r\n", 403},  // the handler never runs
      {"GET /nothing HTTP/1.1\r\nHost: evil.example\r\n\r\n", 403},               // 403, not 405
      {"GET /ping HTTP/1.0\r\n\r\n", 200},
  };
  for (const Step& step : steps) EXPECT_EQ(exchange(step.request).status, step.status) << step.request;
  // Confirms that the refused POST /stop never called the stop handler.
  EXPECT_EQ(server.stops(), 0);
}

TEST_F(ControlServerTest, IdleAndSlowClientsAreNotTimedOut) {
  RawClient client(server.port());
  const std::string request = get("/ping");
  // One byte per write with a 2 ms pause between writes; the whole request must still get its
  // reply.
  for (char c : request) {
    client.send(std::string(1, c));
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  ASSERT_TRUE(client.read_reply());
}

// --- HTTP/2 -------------------------------------------------------------------------

TEST_F(ControlServerTest, Http2RoutesTheSharedTableLikeHttp1) {
  std::vector<test::RouteCase> rows;
  std::vector<test::Http2Request> requests;
  for (const test::RouteCase& c : wire_route_cases()) {
    // Only rows also marked for HTTP/2 are sent.
    if (!c.h2) continue;
    test::Http2Request request{c.method, c.target, {}, c.body};
    for (const auto& [name, value] : c.headers) {
      std::string lower_name;
      // HTTP/2 requires lowercase field names; the cast to unsigned char keeps tolower defined for
      // bytes above 127.
      for (const char ch : name) lower_name.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(ch))));
      request.headers.emplace_back(lower_name, value);
    }
    rows.push_back(c);
    requests.push_back(std::move(request));
  }
  test::Http2Client client(server.port());
  // All requests go out on one connection as streams, and replies[i] is matched with rows[i].
  auto replies = client.exchange(requests);
  ASSERT_EQ(replies.size(), rows.size());
  std::vector<helper::StartParams> expected_starts;
  int expected_stops = 0;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(rows[i].name);
    // HTTP/2 has no status line; HEAD's reply is the head alone.
    EXPECT_EQ(replies[i].status, rows[i].handler.empty() ? rows[i].status : 200);
    if (rows[i].method != "HEAD") expect_reply_of_row(rows[i], replies[i], /*with_status_line=*/false);
    if (rows[i].handler == "start") expected_starts.push_back({rows[i].params->first, rows[i].params->second});
    if (rows[i].handler == "stop") ++expected_stops;
  }
  // The streams run at once: the calls may come in any order.
  auto starts = server.starts();
  // Start calls are compared as lists sorted by path, then argument, because the order of the
  // streams is not fixed.
  const auto by_path_and_arg = [](const helper::StartParams& a, const helper::StartParams& b) {
    return std::tie(a.path, a.arg) < std::tie(b.path, b.arg);
  };
  std::sort(starts.begin(), starts.end(), by_path_and_arg);
  std::sort(expected_starts.begin(), expected_starts.end(), by_path_and_arg);
  EXPECT_EQ(starts, expected_starts);
  EXPECT_EQ(server.stops(), expected_stops);
}

TEST_F(ControlServerTest, Http2AnnouncesItsSettingsFramesRepliesAndGuardsAgainstBrowsers) {
  struct Step {
    test::Http2Request request;
    int status;
  };
  const std::vector<Step> steps{
      {{"GET", "/ping", {}, {}}, 200},
      {{"GET", "/ping", {{"origin", "http://evil.example"}}, {}}, 403},
      {{"GET", "/ping", {{":authority", "evil.example"}}, {}}, 403},
  };
  std::vector<test::Http2Request> requests;
  for (const Step& step : steps) requests.push_back(step.request);
  test::Http2Client client(server.port());
  auto replies = client.exchange(requests);
  ASSERT_EQ(replies.size(), steps.size());
  for (std::size_t i = 0; i < steps.size(); ++i) {
    EXPECT_EQ(replies[i].status, steps[i].status) << i;
    // Refused replies carry the same content type as served ones.
    EXPECT_EQ(replies[i].header("content-type"), "text/plain; charset=utf-8") << i;
  }
  EXPECT_EQ(replies[0].header("content-length"), "64");
  EXPECT_TRUE(replies[0].header("date"));
  EXPECT_EQ(replies[1].body, "Cross-origin requests are not allowed");

  // The server's SETTINGS: a 1 MiB initial stream window, the protocol's minimum frame size of
  // 16384, a 16 MiB header list limit, and no concurrent-stream limit announced at all.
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
  // Each decoded path has the full length, so no body was cut short.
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
      // Even-numbered threads send HTTP/1.1 requests one at a time on one connection; odd-numbered
      // ones send all 50 as HTTP/2 streams. Every fifth request is POST /stop.
      if (c % 2 == 0) {
        RawClient client(server.port());
        for (int i = 0; i < REQUESTS; ++i) {
          client.send(i % 5 == 0 ? post("/stop", "") : get("/ping"));
          auto reply = client.read_reply();
          if (reply && reply->status == 200) ++good;
        }
      } else {
        test::Http2Client client(server.port());
        // Default requests fill the vector; every fifth is then replaced by a POST to /stop.
        std::vector<test::Http2Request> requests(REQUESTS, test::Http2Request{});
        for (int i = 0; i < REQUESTS; i += 5) requests[i] = {"POST", "/stop", {}, {}};
        for (const auto& reply : client.exchange(requests)) good += reply.status == 200;
      }
    });
  }
  for (auto& t : clients) t.join();
  EXPECT_EQ(good.load(), CLIENTS * REQUESTS);
  // 8 clients times 50 requests, divided by 5, gives 80 stop calls, each of which must be counted
  // exactly once.
  EXPECT_EQ(server.stops(), CLIENTS * REQUESTS / 5);
}

TEST(ControlServerLifetime, ShuttingDownClosesEveryConnectionAndTheListener) {
  test::RunningServer server;
  RawClient client(server.port());
  client.send(get("/ping"));
  ASSERT_TRUE(client.read_reply());
  // Shutting down must close this still-open keep-alive connection as well as the listener.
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
  // A second server on its own io_context; open reports a failure as a returned error value, which
  // is checked here.
  helper::ControlServer second(io, {});
  auto error = second.open("127.0.0.1", first.port());
  ASSERT_TRUE(error.has_value());
  // Only a nonzero code is required.
  EXPECT_NE(error->code, 0u);
}

}  // namespace
