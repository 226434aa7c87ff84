// Blocking loopback clients for the server tests: raw HTTP/1 bytes in, parsed replies
// out, and a small HTTP/2 client over nghttp2.
#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace test {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

struct HttpReply {
  std::string status_line;
  int status = 0;
  std::vector<std::pair<std::string, std::string>> headers;  // in wire order, names as sent
  std::string body;

  std::optional<std::string> header(const std::string& name) const;
};

// A reply that never comes fails the test instead of hanging it.
inline constexpr int RECEIVE_TIMEOUT_SECONDS = 30;

class RawClient {
 public:
  explicit RawClient(std::uint16_t port);

  void send(const std::string& bytes);
  // Reads one reply (head and content-length body; the head alone for a reply to HEAD);
  // nullopt when the server closed first or nothing came for RECEIVE_TIMEOUT.
  std::optional<HttpReply> read_reply(bool head_only = false);
  // Reads exactly `n` bytes, or fewer if the server closes.
  std::string read_exactly(std::size_t n);
  // True when the server has closed the connection: reading gives end of stream.
  bool closed_by_server();

  tcp::socket& socket() { return socket_; }

 private:
  bool fill();

  asio::io_context io_;
  tcp::socket socket_;
  std::string pending_;
};

// One HTTP/2 request and its reply, on a fresh prior-knowledge connection per client.
struct Http2Request {
  std::string method = "GET";
  std::string path = "/ping";
  std::vector<std::pair<std::string, std::string>> headers;
  std::optional<std::string> body;
};

class Http2Client {
 public:
  explicit Http2Client(std::uint16_t port);
  ~Http2Client();
  Http2Client(const Http2Client&) = delete;
  Http2Client& operator=(const Http2Client&) = delete;

  // Sends all requests at once as concurrent streams; returns the replies in order.
  std::vector<HttpReply> exchange(const std::vector<Http2Request>& requests);

  // The settings the server announced.
  std::map<int, std::uint32_t> server_settings;

  struct State;

 private:
  asio::io_context io_;
  tcp::socket socket_;
  State* state_;
};

}  // namespace test
