#include "http1_session.h"

#include <array>
#include <boost/asio/buffer.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/http/read.hpp>

#include "server_context.h"
#include "http1_reply.h"

namespace helper {

Http1Session::Http1Session(tcp::socket socket, std::shared_ptr<ServerContext> context,
                           beast::flat_buffer received)
    : socket_(std::move(socket)), context_(std::move(context)), buffer_(std::move(received)) {}

void Http1Session::start() { read_head(); }

void Http1Session::read_head() {
  parser_.emplace(context_->port);
  start_params_.reset();
  continue_sent_ = false;
  http::async_read_header(socket_, buffer_, *parser_,
                          [self = shared_from_this()](beast::error_code error, std::size_t) {
                            self->on_head(error);
                          });
}

void Http1Session::on_head(beast::error_code error) {
  if (error) {
    const bool malformed = error.category() == http::make_error_code(http::error::bad_target).category() &&
                           error != http::error::end_of_stream && error != http::error::partial_message;
    if (!malformed) return finish_close();  // the peer left, or the socket failed: nobody to answer
    switch (parser_->limit_error()) {
      case HeadLimitError::TargetTooLong: return send_error(414);
      case HeadLimitError::TooManyFields: return send_error(431);
      default: break;
    }
    return send_error(error == http::error::header_limit ? 431 : 400);
  }
  if (parser_->browser_refused()) return send_reply(browser_guard_reply(), after_reply());
  route(nullptr);
}

void Http1Session::route(const StartBodyOutcome* start_body) {
  const auto& content_type = parser_->content_type();
  RouteDecision decision =
      route_request(parser_->method(), parser_->target(),
                    content_type ? std::optional<std::string_view>(*content_type) : std::nullopt, start_body);
  switch (decision.kind) {
    case RouteDecision::Kind::Take:
      return run_handler(decision.route);
    case RouteDecision::Kind::NeedStartBody:
      return read_start_body();
    case RouteDecision::Kind::Refuse: {
      // A body the client could not send, or one read only in part, leaves the stream
      // out of step: such a refusal closes the connection.
      const auto kind = decision.refusal.kind;
      After after = (kind == RefusalKind::BodyUnreadable || kind == RefusalKind::BodyTooLarge)
                        ? After::Close
                        : after_reply();
      return send_reply(text_reply(decision.refusal.status, std::move(decision.refusal.text)), after);
    }
  }
}

void Http1Session::read_start_body() {
  if (auto length = parser_->content_length(); length && *length > MAX_START_BODY_BYTES) {
    StartBodyOutcome outcome{body_too_large()};
    return route(&outcome);
  }
  parser_->keep_body();
  auto read = [self = shared_from_this()] {
    http::async_read(self->socket_, self->buffer_, *self->parser_,
                     [self](beast::error_code error, std::size_t) { self->on_start_body(error); });
  };
  if (parser_->expects_continue() && !parser_->http10() && !parser_->is_done()) {
    continue_sent_ = true;
    asio::async_write(socket_, asio::buffer(HTTP1_CONTINUE),
                      [self = shared_from_this(), read](beast::error_code error, std::size_t) {
                        if (error) return self->finish_close();
                        read();
                      });
    return;
  }
  read();
}

void Http1Session::on_start_body(beast::error_code error) {
  StartBodyOutcome outcome;
  if (parser_->limit_error() == HeadLimitError::BodyTooLarge) {
    outcome.refusal = body_too_large();
  } else if (error) {
    outcome.refusal = body_unreadable(error.message());
  } else {
    auto decoded = decode_start_params(parser_->body());
    if (decoded) {
      start_params_ = std::move(decoded).value();
    } else {
      outcome.refusal = body_undecodable(decoded.error());
    }
    std::string().swap(parser_->body());  // the body is no longer needed
  }
  route(&outcome);
}

void Http1Session::run_handler(RouteId route) {
  const RouteHandlers& handlers = context_->handlers;
  switch (route) {
    case RouteId::Ping:
      return send_reply(handlers.ping(), after_reply());
    case RouteId::Logs:
      return send_reply(handlers.logs(), after_reply());
    case RouteId::Start:
    case RouteId::Stop:
      break;
  }
  auto self = shared_from_this();
  context_->run_blocking(
      socket_.get_executor(),
      [self, route] {
        return route == RouteId::Start ? self->context_->handlers.start(std::move(*self->start_params_))
                                       : self->context_->handlers.stop();
      },
      [self, after = after_reply()](Reply reply) { self->send_reply(std::move(reply), after); });
}

Http1Session::After Http1Session::after_reply() const {
  if (!parser_->keep_alive()) return After::Close;
  if (parser_->is_done()) return After::NextRequest;
  // A client that waits for 100 Continue before its body will not send it now.
  if (parser_->expects_continue() && !continue_sent_) return After::Close;
  return After::DropBodyThenNext;
}

void Http1Session::send_reply(Reply reply, After after) {
  ConnectionHeader connection = ConnectionHeader::None;
  if (after == After::Close && !parser_->http10()) connection = ConnectionHeader::Close;
  if (after != After::Close && parser_->http10()) connection = ConnectionHeader::KeepAlive;
  reply_ = std::move(reply);
  head_.clear();
  append_http1_reply_head(head_, parser_->http10(), reply_, connection);
  // A reply to HEAD says the body's length but carries no body.
  const std::string_view body = parser_->method() == "HEAD" ? std::string_view() : reply_.body_view();
  std::array<asio::const_buffer, 2> buffers{asio::buffer(head_), asio::buffer(body.data(), body.size())};
  asio::async_write(socket_, buffers, [self = shared_from_this(), after](beast::error_code error, std::size_t) {
    self->on_written(error, after);
  });
}

void Http1Session::send_error(std::uint16_t status) {
  head_.clear();
  append_http1_error_head(head_, parser_->http10(), status);
  asio::async_write(socket_, asio::buffer(head_), [self = shared_from_this()](beast::error_code error, std::size_t) {
    self->on_written(error, After::Close);
  });
}

void Http1Session::on_written(beast::error_code error, After after) {
  reply_ = Reply{};
  if (error) return finish_close();
  switch (after) {
    case After::NextRequest: return read_head();
    case After::DropBodyThenNext: return drop_body();
    case After::Close: return close();
  }
}

void Http1Session::drop_body() {
  http::async_read(socket_, buffer_, *parser_, [self = shared_from_this()](beast::error_code error, std::size_t) {
    if (error) return self->finish_close();
    self->read_head();
  });
}

void Http1Session::close() {
  beast::error_code ignored;
  socket_.shutdown(tcp::socket::shutdown_send, ignored);
  // Closing with unread bytes makes the system reset the connection, which can destroy
  // the reply still on its way; read what the client sends until it closes too.
  linger_timer_.emplace(socket_.get_executor());
  linger_timer_->expires_after(LINGER_TIMEOUT);
  linger_timer_->async_wait([self = shared_from_this()](beast::error_code waited) {
    beast::error_code ignored_close;
    if (!waited) self->socket_.close(ignored_close);
  });
  linger();
}

void Http1Session::linger() {
  if (lingered_ >= LINGER_MAX_BYTES) return finish_close();
  buffer_.clear();
  socket_.async_read_some(buffer_.prepare(LINGER_READ_SIZE),
                          [self = shared_from_this()](beast::error_code error, std::size_t n) {
                            self->lingered_ += n;
                            if (error) return self->finish_close();
                            self->linger();
                          });
}

void Http1Session::finish_close() {
  beast::error_code ignored;
  if (linger_timer_) linger_timer_->cancel();
  socket_.close(ignored);
}

}  // namespace helper
