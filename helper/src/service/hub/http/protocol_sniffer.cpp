#include "protocol_sniffer.h"

#include "guarded.h"
#include "http1_session.h"
#include "http2_session.h"
#include "server_context.h"

namespace helper {

ProtocolSniffer::ProtocolSniffer(tcp::socket socket, std::shared_ptr<ServerContext> context)
    : socket_(std::move(socket)), context_(std::move(context)) {}

void ProtocolSniffer::start() { read_more(); }

// An exception here (no memory for a session) ends this connection only.
void ProtocolSniffer::on_read(boost::system::error_code error, std::size_t n) {
  auto close = [self = shared_from_this()] {
    boost::system::error_code ignored;
    self->socket_.close(ignored);
  };
  // Above the request budget even a new connection's first bytes wait.
  when_budget_allows(
      context_->budget, socket_,
      [self = shared_from_this(), error, n, close] { run_guarded([&] { self->hand_over(error, n); }, close); },
      close);
}

void ProtocolSniffer::read_more() {
  auto space = buffer_.prepare(HTTP2_PREFACE.size() - buffer_.size());
  socket_.async_read_some(space, [self = shared_from_this()](boost::system::error_code error, std::size_t n) {
    self->on_read(error, n);
  });
}

void ProtocolSniffer::hand_over(boost::system::error_code error, std::size_t n) {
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

}  // namespace helper
