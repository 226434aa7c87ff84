/*
 * Drives one HTTP/1 connection as a chain of asynchronous steps. read_head gathers bytes until the
 * head scanner finds a complete head, parse_head feeds that head to a fresh Http1RequestParser,
 * and on_head and route then answer at once, read a start body first, or refuse. Replies go out
 * through send_reply or send_error, and on_written picks the next step from an After value:
 * another request, draining the rest of the current body, or closing with a lingering read. Every
 * asynchronous step goes through completion, which holds the session alive and runs the step
 * guarded, so a throw ends in finish_close. count_buffered reports the read buffer plus any kept
 * body to the shared budget after each change.
 */
#include "http1_session.h"

#include <algorithm>
#include <array>
#include <boost/asio/buffer.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/http/read.hpp>

#include "guarded.h"
#include "http1_reply.h"
#include "server_context.h"
#include "start_params_reader.h"

namespace helper {

// budget_share_ reads context_ after context_ has been moved in; this works because members
// initialise in declaration order and context_ is declared before budget_share_.
Http1Session::Http1Session(tcp::socket socket, std::shared_ptr<ServerContext> context,
                           beast::flat_buffer received)
    : socket_(std::move(socket)),
      context_(std::move(context)),
      budget_share_(context_->budget),
      buffer_(std::move(received)) {}

// The first step is guarded like every later one. It reaches completion and shared_from_this, so
// the session must already be owned by a std::shared_ptr when start is called.
void Http1Session::start() {
  guarded([this] { read_head(); });
}

template <class Step>
void Http1Session::guarded(Step&& step) {
  run_guarded(std::forward<Step>(step), [this] { finish_close(); });
}

template <class Step>
auto Http1Session::completion(Step step) {
  // The captured shared_ptr keeps the session alive while a read, a write, a budget wait or a
  // blocking handler is pending. The step receives the session first, then the completion's own
  // arguments, forwarded.
  return [self = shared_from_this(), step = std::move(step)](auto&&... args) mutable {
    self->guarded([&] { step(*self, std::forward<decltype(args)>(args)...); });
  };
}

template <class Step>
void Http1Session::when_budget_allows_reading(Step step) {
  // Both paths are wrapped in completion, so the session outlives the wait and each path runs
  // guarded; the second path only closes the socket.
  when_budget_allows(context_->budget, socket_, completion(std::move(step)),
                     completion([](Http1Session& self) { self.finish_close(); }));
}

// Capacity is counted rather than size, since reserved storage is held either way. For example, a
// buffer with capacity 16384 holding 200 bytes plus a kept body with capacity 4096 reports 20480.
void Http1Session::count_buffered() {
  const std::size_t body = parser_ ? parser_->body().capacity() : 0;
  budget_share_.set(buffer_.capacity() + body);
}

// Every per-request piece is reset before scanning: a new parser for this message, a new scanner,
// no start parameters, and continue_sent_ false.
void Http1Session::read_head() {
  parser_.emplace(context_->port);
  head_scanner_ = Http1HeadScanner();
  start_params_.reset();
  continue_sent_ = false;
  // Bytes already buffered from a pipelined request are kept. Only an empty buffer that a big head
  // pushed past HTTP1_IDLE_BUFFER_BYTES is shrunk, so an idle connection does not hold that
  // memory.
  if (buffer_.size() == 0 && buffer_.capacity() > HTTP1_IDLE_BUFFER_BYTES) buffer_.shrink_to_fit();
  scan_head();
}

void Http1Session::scan_head() {
  const std::string_view bytes(static_cast<const char*>(buffer_.data().data()), buffer_.size());
  // The scanner is given all buffered bytes on each call. Even a complete head is refused if it
  // ends past MAX_REQUEST_HEAD_BYTES.
  if (auto head = head_scanner_.scan(bytes)) {
    if (head->end > MAX_REQUEST_HEAD_BYTES) return refuse_large_head();
    return parse_head(*head);
  }
  // With no complete head yet, more than MAX_REQUEST_HEAD_BYTES buffered can never become an
  // acceptable head, so it is refused without another read. This check also keeps the subtraction
  // below from wrapping.
  if (bytes.size() > MAX_REQUEST_HEAD_BYTES) return refuse_large_head();
  when_budget_allows_reading([](Http1Session& self) {
    // Never more than one byte past the limit: a head that long is refused anyway.
    const std::size_t want = std::min(HTTP1_HEAD_READ_SIZE, MAX_REQUEST_HEAD_BYTES + 1 - self.buffer_.size());
    // Example: with 417,000 bytes buffered, want = min(16384, 417792 + 1 - 417000) = 793. prepare
    // grows the buffer now, so count_buffered right after starting the read already counts the
    // larger capacity.
    self.socket_.async_read_some(self.buffer_.prepare(want),
                                 self.completion([](Http1Session& self, beast::error_code error, std::size_t n) {
                                   self.on_head_bytes(error, n);
                                 }));
    self.count_buffered();
  });
}

// Only the first line reaches the parser, with any parse error ignored. If that line parses,
// http10() matches the client; without a newline the parser keeps its HTTP/1.1 default.
void Http1Session::refuse_large_head() {
  // The request line, when it came whole, says which version the refusal is in.
  const std::string_view bytes(static_cast<const char*>(buffer_.data().data()), buffer_.size());
  if (const std::size_t line_end = bytes.find('\n'); line_end != std::string_view::npos) {
    beast::error_code ignored;
    parser_->put(asio::buffer(with_crlf_line_endings(bytes.substr(0, line_end + 1))), ignored);
  }
  // send_error always closes the connection after writing.
  send_error(431);
}

void Http1Session::on_head_bytes(beast::error_code error, std::size_t n) {
  if (error) return finish_close();  // the peer left, or the socket failed: nobody to answer
  // commit turns the n freshly read bytes into readable data before the budget is told.
  buffer_.commit(n);
  count_buffered();
  // A read already under way when the budget ran out is taken in only once it allows.
  when_budget_allows_reading([](Http1Session& self) { self.scan_head(); });
}

void Http1Session::parse_head(HeadSpan head) {
  const std::string_view bytes =
      std::string_view(static_cast<const char*>(buffer_.data().data()), head.end).substr(head.begin);
  beast::error_code error;
  // Only a head with a bare LF is copied; the parser takes CRLF alone.
  if (head.bare_lf) parser_->put(asio::buffer(with_crlf_line_endings(bytes)), error);
  else parser_->put(asio::buffer(bytes.data(), bytes.size()), error);
  // need_more after a whole head only means body bytes are due. If no error is left but the header
  // is not done, the head is treated as partial.
  if (error == http::error::need_more) error = {};
  if (!error && !parser_->is_header_done()) error = http::error::partial_message;
  buffer_.consume(head.end);
  count_buffered();
  on_head(error);
}

void Http1Session::on_head(beast::error_code error) {
  if (error) {
    // The parser's own limit reasons come first and give 414 or 431. BodyTooLarge cannot arise
    // here and falls through.
    switch (parser_->limit_error()) {
      case HeadLimitError::TargetTooLong: return send_error(414);
      case HeadLimitError::TooManyFields: return send_error(431);
      default: break;
    }
    // Beast's header_limit also gives 431; any other parse error gives 400. Every error reply
    // closes the connection.
    return send_error(error == http::error::header_limit ? 431 : 400);
  }
  if (parser_->browser_refused()) return send_reply(browser_guard_reply(), after_reply());
  route(nullptr);
}

// start_body is null on the first pass. After a start body has been read or refused, route runs
// again with that outcome.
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
  auto read = [](Http1Session& self) {
    self.read_body([](Http1Session& self, beast::error_code error) { self.on_start_body(error); });
  };
  // 100 Continue goes out only when asked for, on HTTP/1.1, and while body bytes are still due.
  // continue_sent_ lets after_reply know the client is now sending its body.
  if (parser_->expects_continue() && !parser_->http10() && !parser_->is_done()) {
    continue_sent_ = true;
    asio::async_write(socket_, asio::buffer(HTTP1_CONTINUE),
                      completion([read](Http1Session& self, beast::error_code error, std::size_t) {
                        if (error) return self.finish_close();
                        read(self);
                      }));
    return;
  }
  read(*this);
}

void Http1Session::read_body(BodyDone done) {
  // The loop re-enters read_body after each successful read until the parser is done. done
  // therefore runs once, either with success or with the first read error.
  if (parser_->is_done()) return done(*this, {});
  when_budget_allows_reading([done](Http1Session& self) {
    http::async_read_some(self.socket_, self.buffer_, *self.parser_,
                          self.completion([done](Http1Session& self, beast::error_code error, std::size_t) {
                            self.count_buffered();
                            if (error) return done(self, error);
                            self.read_body(done);
                          }));
  });
}

void Http1Session::on_start_body(beast::error_code error) {
  StartBodyOutcome outcome;
  // The body-limit refusal is checked first, so it is the one reported even when the read also
  // ended with an error.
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

// start_params_ is moved into the handler and then reset, so the next request on this connection
// starts without them. after_reply is taken before a blocking handler starts, while parser_ still
// describes this request.
void Http1Session::run_handler(RouteId route) {
  BoundHandler handler = bind_handler(context_->handlers, route, std::move(start_params_));
  start_params_.reset();
  if (!handler.blocking) return send_reply(handler.run(), after_reply());
  context_->run_blocking(socket_.get_executor(), std::move(handler.run),
                         completion([after = after_reply()](Http1Session& self, Reply reply) {
                           self.send_reply(std::move(reply), after);
                         }));
}

// Example: a refused HTTP/1.1 POST sent with Expect: 100-continue has keep_alive true, is_done
// false and continue_sent_ false, so the connection closes. Without the expectation the body would
// be read and dropped instead.
Http1Session::After Http1Session::after_reply() const {
  if (!parser_->keep_alive()) return After::Close;
  if (parser_->is_done()) return After::NextRequest;
  // A client that waits for 100 Continue before its body will not send it now.
  if (parser_->expects_continue() && !continue_sent_) return After::Close;
  return After::DropBodyThenNext;
}

void Http1Session::send_reply(Reply reply, After after) {
  ConnectionHeader connection = ConnectionHeader::None;
  // A Connection header is written only when it differs from the version's default: close for 1.1,
  // keep-alive for 1.0.
  if (after == After::Close && !parser_->http10()) connection = ConnectionHeader::Close;
  if (after != After::Close && parser_->http10()) connection = ConnectionHeader::KeepAlive;
  // head_ and reply_ are members so the buffers given to async_write stay valid until on_written,
  // which then clears the reply.
  reply_ = std::move(reply);
  head_.clear();
  append_http1_reply_head(head_, parser_->http10(), reply_, connection);
  // A reply to HEAD says the body's length but carries no body.
  const std::string_view body = parser_->method() == "HEAD" ? std::string_view() : reply_.body_view();
  std::array<asio::const_buffer, 2> buffers{asio::buffer(head_), asio::buffer(body.data(), body.size())};
  asio::async_write(socket_, buffers, completion([after](Http1Session& self, beast::error_code error, std::size_t) {
    self.on_written(error, after);
  }));
}

void Http1Session::send_error(std::uint16_t status) {
  head_.clear();
  // Only a head is written, with the version taken from the parser, and the connection always
  // closes afterwards.
  append_http1_error_head(head_, parser_->http10(), status);
  asio::async_write(socket_, asio::buffer(head_), completion([](Http1Session& self, beast::error_code error, std::size_t) {
    self.on_written(error, After::Close);
  }));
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
  // The rest of the request body is read through the same parser, so the next head starts at the
  // right byte; a read error closes instead.
  read_body([](Http1Session& self, beast::error_code error) {
    if (error) return self.finish_close();
    self.read_head();
  });
}

void Http1Session::close() {
  beast::error_code ignored;
  socket_.shutdown(tcp::socket::shutdown_send, ignored);
  // Closing with unread bytes makes the system reset the connection, which can destroy
  // the reply still on its way; read what the client sends until it closes too.
  linger_timer_.emplace(socket_.get_executor());
  linger_timer_->expires_after(LINGER_TIMEOUT);
  // The timer closes the socket after LINGER_TIMEOUT unless finish_close cancels it first; a
  // cancelled wait reports an error and closes nothing.
  linger_timer_->async_wait([self = shared_from_this()](beast::error_code waited) {
    beast::error_code ignored_close;
    if (!waited) self->socket_.close(ignored_close);
  });
  linger();
}

void Http1Session::linger() {
  // Each read is discarded. Lingering ends after LINGER_MAX_BYTES (64 full reads of 16 KiB), at
  // the client's close (a read error), or when the timer closes the socket.
  if (lingered_ >= LINGER_MAX_BYTES) return finish_close();
  buffer_.clear();
  socket_.async_read_some(buffer_.prepare(LINGER_READ_SIZE),
                          completion([](Http1Session& self, beast::error_code error, std::size_t n) {
                            self.lingered_ += n;
                            if (error) return self.finish_close();
                            self.linger();
                          }));
}

void Http1Session::finish_close() {
  beast::error_code ignored;
  // Errors are ignored because the socket may already have been closed by the linger timer.
  if (linger_timer_) linger_timer_->cancel();
  socket_.close(ignored);
}

}  // namespace helper
