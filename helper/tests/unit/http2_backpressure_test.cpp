// HTTP/2 against clients that do not play along: one that opens streams and never
// reads, one whose bodies fill the windows, one that reuses a lower stream id.
#include <gtest/gtest.h>

#include <nghttp2/nghttp2.h>

#include <atomic>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>
#include <chrono>
#include <cstring>
#include <functional>
#include <set>
#include <thread>

#include "http2_session.h"
#include "server_fixture.h"
#include "test_client.h"

namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using namespace std::chrono_literals;

constexpr auto WAIT_LIMIT = 30s;
constexpr std::string_view PREFACE = "PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n";

std::string frame(std::uint8_t type, std::uint8_t flags, std::uint32_t stream_id, const std::string& payload) {
  std::string out;
  const auto length = static_cast<std::uint32_t>(payload.size());
  out += static_cast<char>(length >> 16);
  out += static_cast<char>(length >> 8);
  out += static_cast<char>(length);
  out += static_cast<char>(type);
  out += static_cast<char>(flags);
  for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((stream_id >> shift) & 0xff);
  return out + payload;
}

// GET /ping as a header block of static-table references and literals only, so that
// any block may be sent on any stream in any order.
std::string ping_header_block() {
  std::string block;
  block += '\x82';  // :method GET
  block += '\x86';  // :scheme http
  block += '\x04';  // :path, literal value without indexing
  block += '\x05';
  block += "/ping";
  block += "\x01\x09" "127.0.0.1";  // :authority, literal value without indexing
  return block;
}

struct Frame {
  std::uint8_t type;
  std::uint8_t flags;
  std::uint32_t stream_id;
  std::string payload;
};

// Reads frames until `done` says so or the server closes; skips nothing.
std::vector<Frame> read_frames(tcp::socket& socket, const std::function<bool(const std::vector<Frame>&)>& done) {
  std::vector<Frame> frames;
  std::string pending;
  char chunk[16384];
  const auto deadline = std::chrono::steady_clock::now() + WAIT_LIMIT;
  for (;;) {
    while (pending.size() >= 9) {
      const std::size_t length = (static_cast<std::uint8_t>(pending[0]) << 16) |
                                 (static_cast<std::uint8_t>(pending[1]) << 8) | static_cast<std::uint8_t>(pending[2]);
      if (pending.size() < 9 + length) break;
      std::uint32_t stream_id = 0;
      for (int i = 5; i < 9; ++i) stream_id = (stream_id << 8) | static_cast<std::uint8_t>(pending[i]);
      frames.push_back({static_cast<std::uint8_t>(pending[3]), static_cast<std::uint8_t>(pending[4]),
                        stream_id & 0x7fffffff, pending.substr(9, length)});
      pending.erase(0, 9 + length);
    }
    if (done(frames)) return frames;
    boost::system::error_code error;
    const std::size_t n = socket.read_some(asio::buffer(chunk), error);
    if (error || std::chrono::steady_clock::now() > deadline) return frames;
    pending.append(chunk, n);
  }
}

TEST(Http2Conformance, ALowerStreamIdEndsTheConnectionWithProtocolError) {
  test::RunningServer server;
  test::RawClient client(server.port());
  const std::string block = ping_header_block();
  const std::uint8_t END_STREAM_AND_HEADERS = NGHTTP2_FLAG_END_STREAM | NGHTTP2_FLAG_END_HEADERS;
  client.send(std::string(PREFACE) + frame(NGHTTP2_SETTINGS, 0, 0, "") +
              frame(NGHTTP2_HEADERS, END_STREAM_AND_HEADERS, 3, block) +
              frame(NGHTTP2_HEADERS, END_STREAM_AND_HEADERS, 1, block));
  const std::vector<Frame> frames = read_frames(client.socket(), [](const auto&) { return false; });
  const Frame* goaway = nullptr;
  for (const Frame& f : frames) {
    if (f.type == NGHTTP2_GOAWAY) goaway = &f;
    // Stream 1 is never answered as a request.
    EXPECT_FALSE(f.type == NGHTTP2_HEADERS && f.stream_id == 1);
  }
  ASSERT_NE(goaway, nullptr);
  ASSERT_GE(goaway->payload.size(), 8u);
  std::uint32_t last_stream = 0, error_code = 0;
  for (int i = 0; i < 4; ++i) last_stream = (last_stream << 8) | static_cast<std::uint8_t>(goaway->payload[i]);
  for (int i = 4; i < 8; ++i) error_code = (error_code << 8) | static_cast<std::uint8_t>(goaway->payload[i]);
  EXPECT_EQ(error_code, static_cast<std::uint32_t>(NGHTTP2_PROTOCOL_ERROR));
  EXPECT_EQ(last_stream & 0x7fffffff, 3u);
}

TEST(Http2Conformance, TrailersOnAnOpenLowerStreamAreNoError) {
  test::RunningServer server;
  test::RawClient client(server.port());
  const std::uint8_t END_HEADERS = NGHTTP2_FLAG_END_HEADERS;
  const std::uint8_t END_STREAM_AND_HEADERS = NGHTTP2_FLAG_END_STREAM | NGHTTP2_FLAG_END_HEADERS;
  std::string post_stop;  // POST /stop with a body still to come
  post_stop += '\x83';    // :method POST
  post_stop += '\x86';
  post_stop += "\x04\x05/stop";
  post_stop += "\x01\x09" "127.0.0.1";
  const std::string trailer("\x00\x01x\x01y", 5);  // literal header "x: y", new name
  client.send(std::string(PREFACE) + frame(NGHTTP2_SETTINGS, 0, 0, "") + frame(NGHTTP2_HEADERS, END_HEADERS, 1, post_stop) +
              frame(NGHTTP2_HEADERS, END_STREAM_AND_HEADERS, 3, ping_header_block()) +
              frame(NGHTTP2_HEADERS, END_STREAM_AND_HEADERS, 1, trailer));
  auto answered = [](const std::vector<Frame>& frames) {
    std::set<std::uint32_t> streams;
    for (const Frame& f : frames) {
      if (f.type == NGHTTP2_HEADERS) streams.insert(f.stream_id);
    }
    return streams;
  };
  const std::vector<Frame> frames = read_frames(client.socket(), [&](const std::vector<Frame>& so_far) {
    return answered(so_far).size() == 2;
  });
  EXPECT_EQ(answered(frames), (std::set<std::uint32_t>{1, 3}));
  for (const Frame& f : frames) EXPECT_NE(f.type, NGHTTP2_GOAWAY);
}

// A client that submits `count` requests at once, writes them all from another thread
// without reading, and reads every reply only when told to.
class NonReadingClient {
 public:
  NonReadingClient(std::uint16_t port, int count, const std::string& path) : socket_(io_) {
    socket_.connect(tcp::endpoint(asio::ip::make_address_v4("127.0.0.1"), port));
    nghttp2_session_callbacks* callbacks;
    nghttp2_session_callbacks_new(&callbacks);
    nghttp2_session_callbacks_set_on_data_chunk_recv_callback(
        callbacks, [](nghttp2_session*, std::uint8_t, std::int32_t stream_id, const std::uint8_t*, std::size_t length,
                      void* self) {
          static_cast<NonReadingClient*>(self)->body_bytes_[stream_id] += length;
          return 0;
        });
    nghttp2_session_callbacks_set_on_stream_close_callback(
        callbacks, [](nghttp2_session*, std::int32_t stream_id, std::uint32_t, void* self) {
          static_cast<NonReadingClient*>(self)->closed_.insert(stream_id);
          return 0;
        });
    nghttp2_option* options;
    nghttp2_option_new(&options);
    nghttp2_option_set_peer_max_concurrent_streams(options, 1u << 30);
    nghttp2_session_client_new2(&session_, callbacks, this, options);
    nghttp2_option_del(options);
    nghttp2_session_callbacks_del(callbacks);
    // Windows wide enough that the server never waits for this client's credit.
    const nghttp2_settings_entry settings[] = {{NGHTTP2_SETTINGS_INITIAL_WINDOW_SIZE, (1u << 31) - 1}};
    nghttp2_submit_settings(session_, NGHTTP2_FLAG_NONE, settings, 1);
    nghttp2_session_set_local_window_size(session_, NGHTTP2_FLAG_NONE, 0, (1 << 30));
    static const std::string METHOD = ":method", GET = "GET", PATH = ":path", SCHEME = ":scheme", HTTP = "http",
                             AUTHORITY = ":authority", LOCAL = "127.0.0.1";
    auto nv = [](const std::string& name, const std::string& value) {
      return nghttp2_nv{reinterpret_cast<std::uint8_t*>(const_cast<char*>(name.data())),
                        reinterpret_cast<std::uint8_t*>(const_cast<char*>(value.data())), name.size(), value.size(),
                        NGHTTP2_NV_FLAG_NONE};
    };
    const nghttp2_nv headers[] = {nv(METHOD, GET), nv(PATH, path), nv(SCHEME, HTTP), nv(AUTHORITY, LOCAL)};
    for (int i = 0; i < count; ++i) nghttp2_submit_request(session_, nullptr, headers, 4, nullptr, nullptr);
    std::string requests;  // nghttp2 puts the client preface first
    const std::uint8_t* data;
    ssize_t n;
    while ((n = nghttp2_session_mem_send(session_, &data)) > 0) requests.append(reinterpret_cast<const char*>(data), n);
    writer_ = std::thread([this, requests] {
      boost::system::error_code ignored;
      asio::write(socket_, asio::buffer(requests), ignored);
    });
  }

  ~NonReadingClient() {
    boost::system::error_code ignored;
    socket_.shutdown(tcp::socket::shutdown_both, ignored);
    if (writer_.joinable()) writer_.join();
    nghttp2_session_del(session_);
  }

  // Reads until `count` streams have closed; returns the body bytes of each.
  std::map<std::int32_t, std::size_t> read_all(std::size_t count) {
    char chunk[65536];
    const auto deadline = std::chrono::steady_clock::now() + WAIT_LIMIT;
    while (closed_.size() < count && std::chrono::steady_clock::now() < deadline) {
      boost::system::error_code error;
      const std::size_t n = socket_.read_some(asio::buffer(chunk), error);
      if (error) break;
      if (nghttp2_session_mem_recv(session_, reinterpret_cast<const std::uint8_t*>(chunk), n) < 0) break;
    }
    return body_bytes_;
  }

 private:
  asio::io_context io_;
  tcp::socket socket_;
  nghttp2_session* session_ = nullptr;
  std::thread writer_;
  std::map<std::int32_t, std::size_t> body_bytes_;
  std::set<std::int32_t> closed_;
};

// Waits until `value` has moved and then not changed for a while; returns it.
int settled(const std::atomic<int>& value) {
  int last = 0;
  const auto deadline = std::chrono::steady_clock::now() + WAIT_LIMIT;
  while (std::chrono::steady_clock::now() < deadline) {
    const int now = value.load();
    if (now != 0 && now == last) return now;
    last = now;
    std::this_thread::sleep_for(300ms);
  }
  return value.load();
}

TEST(Http2BackPressure, AClientThatDoesNotReadIsHeldBackWhileOthersAreServed) {
  constexpr int REQUESTS = 600;
  constexpr std::size_t REPLY_SIZE = 32 * 1024;
  std::atomic<int> handled{0};
  test::RunningServer server(2, [&](helper::RouteHandlers& handlers) {
    handlers.logs.run = [&] {
      ++handled;
      return helper::Reply{200, "text/plain", std::string(REPLY_SIZE, 'l')};
    };
  });
  NonReadingClient flood(server.port(), REQUESTS, "/logs");
  // The server stops taking this client's requests once its replies back up.
  const int handled_while_unread = settled(handled);
  EXPECT_LT(handled_while_unread, REQUESTS / 2);

  // Meanwhile another client's ping is answered over both protocols.
  test::Http2Client other(server.port());
  auto replies = other.exchange({{"GET", "/ping", {}, std::nullopt}});
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_EQ(replies[0].status, 200);
  test::RawClient http1(server.port());
  http1.send("GET /ping HTTP/1.1\r\n\r\n");
  auto reply = http1.read_reply();
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->status, 200);

  // Once it reads, every request is answered whole: reading resumed each time.
  auto bodies = flood.read_all(REQUESTS);
  EXPECT_EQ(bodies.size(), static_cast<std::size_t>(REQUESTS));
  for (const auto& [stream_id, size] : bodies) EXPECT_EQ(size, REPLY_SIZE) << stream_id;
  EXPECT_EQ(handled.load(), REQUESTS);
}

TEST(Http2BackPressure, BlockingRequestsOfOneConnectionRunAFewAtATime) {
  std::atomic<int> running{0}, most{0};
  test::RunningServer server(4, [&](helper::RouteHandlers& handlers) {
    handlers.stop.run = [&] {
      const int now = ++running;
      int seen = most.load();
      while (now > seen && !most.compare_exchange_weak(seen, now)) {
      }
      std::this_thread::sleep_for(20ms);
      --running;
      return helper::text_reply(200, "");
    };
  });
  test::Http2Client client(server.port());
  std::vector<test::Http2Request> stops(12, test::Http2Request{"POST", "/stop", {}, std::nullopt});
  auto replies = client.exchange(stops);
  ASSERT_EQ(replies.size(), stops.size());
  for (const auto& reply : replies) EXPECT_EQ(reply.status, 200);
  EXPECT_GE(most.load(), 1);
  EXPECT_LE(most.load(), static_cast<int>(helper::HTTP2_MAX_BLOCKING_IN_FLIGHT));
}

TEST(Http2BackPressure, BodiesBeyondTheWindowAreReadAsCreditReturns) {
  test::RunningServer server;
  // Together beyond the connection's window (credit comes back only as bytes are
  // taken) and within its body budget: every body is read whole.
  const std::string path(900 * 1024, 'p');
  const test::Http2Request start{"POST", "/start", {}, R"({"path":")" + path + R"(","arg":""})"};
  test::Http2Client client(server.port());
  auto replies = client.exchange(std::vector<test::Http2Request>(3, start));
  ASSERT_EQ(replies.size(), 3u);
  for (const auto& reply : replies) EXPECT_EQ(reply.status, 200);
  EXPECT_EQ(server.starts().size(), 3u);
}

}  // namespace
