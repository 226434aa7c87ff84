// Tells an HTTP/2 connection with prior knowledge from an HTTP/1 one by its first bytes
// and hands the socket to the matching session.
#pragma once

#include <boost/beast/core/flat_buffer.hpp>
#include <memory>
#include <string_view>

#include "listener.h"

namespace helper {

struct ServerContext;

inline constexpr std::string_view HTTP2_PREFACE = "PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n";

// Reads until the bytes so far either are the whole HTTP/2 preface or differ from it.
class ProtocolSniffer : public std::enable_shared_from_this<ProtocolSniffer> {
 public:
  ProtocolSniffer(tcp::socket socket, std::shared_ptr<ServerContext> context);

  void start();

 private:
  void read_more();
  void on_read(boost::system::error_code error, std::size_t n);
  void hand_over(boost::system::error_code error, std::size_t n);

  tcp::socket socket_;
  std::shared_ptr<ServerContext> context_;
  boost::beast::flat_buffer buffer_;
};

}  // namespace helper
