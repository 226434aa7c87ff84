#include "connection.h"

#include <boost/beast/core/flat_buffer.hpp>

#include "server_context.h"
#include "http1_session.h"
#include "http2_session.h"

namespace helper {
namespace {

constexpr std::string_view HTTP2_PREFACE = "PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n";

// Reads until the bytes so far either are the whole HTTP/2 preface or differ from it.
class ProtocolSniffer : public std::enable_shared_from_this<ProtocolSniffer> {
 public:
  ProtocolSniffer(tcp::socket socket, std::shared_ptr<ServerContext> context)
      : socket_(std::move(socket)), context_(std::move(context)) {}

  void start() { read_more(); }

 private:
  void read_more() {
    auto space = buffer_.prepare(HTTP2_PREFACE.size() - buffer_.size());
    socket_.async_read_some(space, [self = shared_from_this()](boost::system::error_code error, std::size_t n) {
      self->on_read(error, n);
    });
  }

  void on_read(boost::system::error_code error, std::size_t n) {
    if (error) return;  // the peer left before sending a request
    buffer_.commit(n);
    std::string_view seen(static_cast<const char*>(buffer_.data().data()), buffer_.size());
    if (seen != HTTP2_PREFACE.substr(0, seen.size())) {
      std::make_shared<Http1Session>(std::move(socket_), std::move(context_), std::move(buffer_))->start();
    } else if (seen.size() == HTTP2_PREFACE.size()) {
      std::make_shared<Http2Session>(std::move(socket_), std::move(context_))->start(seen);
    } else {
      read_more();
    }
  }

  tcp::socket socket_;
  std::shared_ptr<ServerContext> context_;
  boost::beast::flat_buffer buffer_;
};

}  // namespace

void start_connection(tcp::socket socket, std::shared_ptr<ServerContext> context) {
  std::make_shared<ProtocolSniffer>(std::move(socket), std::move(context))->start();
}

}  // namespace helper
