// The process-wide budget for buffered request bytes: above it the server neither reads
// nor accepts, and both resume once it falls.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>
#ifdef _WIN32
#include <windows.h>
#endif

#include "server_fixture.h"
#include "test_client.h"

namespace {

using namespace std::chrono_literals;
using test::RawClient;
using tcp = boost::asio::ip::tcp;

constexpr std::size_t BUDGET = 1024 * 1024;
constexpr std::size_t PARTIAL_HEAD = 400 * 1024;
constexpr auto WAIT_LIMIT = 30s;

bool wait_until(const std::function<bool()>& condition) {
  const auto deadline = std::chrono::steady_clock::now() + WAIT_LIMIT;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

// A client whose connection the budget holds back, with its bytes counted, and that then
// leaves. Held back, the connection reads nothing; it must still see the client go and
// give its bytes back, or once every holder had gone the server would stay stopped.
enum class Protocol { Http1, Http2 };
enum class Leave {
  Closes,                    // FIN with every byte it sent already taken in
  ResetsWithBytesUnread,     // RST with bytes sent after the hold still unread
  ClosesWithBytesUnread,     // FIN behind bytes sent after the hold, still unread
};

struct HeldClientCase {
  const char* name;
  Protocol protocol;
  Leave leave;
};

constexpr std::size_t SMALL_BUDGET = 256 * 1024;
constexpr std::size_t OPENING_PAD = 8 * 1024;

std::string frame(std::uint8_t type, std::uint8_t flags, std::uint32_t stream_id, const std::string& payload) {
  std::string out;
  const auto length = static_cast<std::uint32_t>(payload.size());
  for (int shift = 16; shift >= 0; shift -= 8) out += static_cast<char>((length >> shift) & 0xff);
  out += static_cast<char>(type);
  out += static_cast<char>(flags);
  for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((stream_id >> shift) & 0xff);
  return out + payload;
}

// Bytes the server takes in and holds: an unfinished request.
std::string opening(Protocol protocol) {
  if (protocol == Protocol::Http1) return "POST /start HTTP/1.1\r\nX-Pad: " + std::string(OPENING_PAD, 'o');
  std::string block;
  block += '\x83';                   // :method POST
  block += '\x86';                   // :scheme http
  block += "\x04\x06/start";          // :path
  block += "\x01\x09" "127.0.0.1";    // :authority
  block += "\x0f\x10\x10" "application/json";  // content-type
  return "PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n" + frame(0x4, 0, 0, "") + frame(0x1, 0x4, 1, block) +
         frame(0x0, 0, 1, std::string(OPENING_PAD, ' '));
}

// A few more bytes, which end the read the server has under way; it is then held back.
std::string nudge(Protocol protocol) {
  return protocol == Protocol::Http1 ? std::string("nn") : frame(0x6, 0, 0, std::string(8, 'p'));
}

void leave(RawClient& client, bool reset) {
  auto& socket = client.socket();
  boost::system::error_code ignored;
  if (reset) socket.set_option(boost::asio::socket_base::linger(true, 0), ignored);
  else socket.shutdown(tcp::socket::shutdown_send, ignored);
  socket.close(ignored);
}

bool under_wine() {
#ifdef _WIN32
  return GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
#else
  return false;
#endif
}

class HeldClientLeaves : public testing::TestWithParam<HeldClientCase> {};

TEST_P(HeldClientLeaves, ItsBytesAreGivenBackAndTheServerResumesWhenTheBudgetFalls) {
  const HeldClientCase& c = GetParam();
  if (c.leave == Leave::ClosesWithBytesUnread && under_wine()) {
    // Wine reports no hang-up for a FIN behind unread bytes (Windows and Linux do).
    GTEST_SKIP() << "Wine cannot show a FIN behind unread bytes";
  }
  test::RunningServer server(2, {}, SMALL_BUDGET);
  RawClient waiting(server.port());  // connected before the budget fills

  RawClient held(server.port());
  held.send(opening(c.protocol));
  ASSERT_TRUE(wait_until([&] { return server.buffered_request_bytes() >= OPENING_PAD; }));
  std::this_thread::sleep_for(100ms);
  const std::size_t held_share = server.buffered_request_bytes();

  // A second client fills the budget, a piece at a time so that nothing it sends is
  // left blocked in its socket.
  RawClient filler(server.port());
  filler.send("GET /ping HTTP/1.1\r\nX-Pad: ");
  for (int piece = 0; piece < 64 && server.buffered_request_bytes() <= SMALL_BUDGET; ++piece) {
    filler.send(std::string(16 * 1024, 'f'));
    std::this_thread::sleep_for(20ms);
  }
  ASSERT_TRUE(wait_until([&] { return server.buffered_request_bytes() > SMALL_BUDGET; }));

  held.send(nudge(c.protocol));
  std::this_thread::sleep_for(200ms);  // the nudge is taken in; the connection is held back
  const std::size_t before = server.buffered_request_bytes();
  ASSERT_GT(before, SMALL_BUDGET);
  if (c.leave != Leave::Closes) {
    held.send(std::string(512, 'u'));  // arrives, but nothing reads it
    std::this_thread::sleep_for(50ms);
  }
  leave(held, c.leave == Leave::ResetsWithBytesUnread);
  EXPECT_TRUE(wait_until([&] { return server.buffered_request_bytes() + held_share <= before; }))
      << "held " << server.buffered_request_bytes() << " of " << before << "; the client held " << held_share;

  // The filler still holds the budget: nothing is read or accepted.
  waiting.send("GET /ping HTTP/1.1\r\n\r\n");
  RawClient late(server.port());  // queued by the system, not accepted
  late.send("GET /ping HTTP/1.1\r\n\r\n");
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(waiting.socket().available(), 0u);
  EXPECT_EQ(late.socket().available(), 0u);

  leave(filler, true);  // a reset reaches the server even behind unread bytes
  for (RawClient* client : {&waiting, &late}) {
    auto reply = client->read_reply();
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, 200);
  }
  EXPECT_TRUE(wait_until([&] { return server.buffered_request_bytes() < SMALL_BUDGET / 4; }));
}

const HeldClientCase HELD_CLIENT_CASES[] = {
    {"Http1Closes", Protocol::Http1, Leave::Closes},
    {"Http1ResetsWithBytesUnread", Protocol::Http1, Leave::ResetsWithBytesUnread},
    {"Http1ClosesWithBytesUnread", Protocol::Http1, Leave::ClosesWithBytesUnread},
    {"Http2Closes", Protocol::Http2, Leave::Closes},
    {"Http2ResetsWithBytesUnread", Protocol::Http2, Leave::ResetsWithBytesUnread},
    {"Http2ClosesWithBytesUnread", Protocol::Http2, Leave::ClosesWithBytesUnread},
};

INSTANTIATE_TEST_SUITE_P(Ways, HeldClientLeaves, testing::ValuesIn(HELD_CLIENT_CASES),
                         [](const testing::TestParamInfo<HeldClientCase>& info) { return info.param.name; });

}  // namespace
