// One HTTP/1.0 or HTTP/1.1 connection: reads requests one after the other, routes each,
// and answers them in order. No timeouts: a client may idle as long as it likes.
#pragma once

#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "handlers.h"
#include "http1_head.h"
#include "http1_request_parser.h"
#include "listener.h"
#include "reply.h"
#include "request_budget.h"
#include "route_table.h"
#include "start_params.h"

namespace helper {

struct ServerContext;

// After a connection's last reply, how long and how much it is read before closing.
inline constexpr std::chrono::seconds LINGER_TIMEOUT{2};
inline constexpr std::size_t LINGER_MAX_BYTES = 1024 * 1024;
inline constexpr std::size_t LINGER_READ_SIZE = 16 * 1024;
// Most bytes one read of a request head asks for.
inline constexpr std::size_t HTTP1_HEAD_READ_SIZE = 16 * 1024;
// Between requests, a read buffer grown larger than this by a big head is given back.
inline constexpr std::size_t HTTP1_IDLE_BUFFER_BYTES = 64 * 1024;

class Http1Session : public std::enable_shared_from_this<Http1Session> {
 public:
  // `received` holds bytes already read from the socket.
  Http1Session(tcp::socket socket, std::shared_ptr<ServerContext> context, beast::flat_buffer received);

  void start();

 private:
  // What happens once the reply is written.
  enum class After { NextRequest, DropBodyThenNext, Close };
  using BodyDone = std::function<void(Http1Session&, beast::error_code)>;

  // Runs one step; an exception in it ends this connection.
  template <class Step>
  void guarded(Step&& step);
  // A completion handler that keeps the session alive and runs `step(session, args...)`
  // guarded.
  template <class Step>
  auto completion(Step step);
  // Runs `step(session)` once the request budget allows reading; closes the connection
  // instead if the client leaves while it waits.
  template <class Step>
  void when_budget_allows_reading(Step step);
  // Tells the process budget what this connection holds now.
  void count_buffered();
  // Reads the body into the parser (kept or dropped) one read at a time, each when the
  // budget allows, then calls `done`.
  void read_body(BodyDone done);

  void read_head();
  void scan_head();
  void on_head_bytes(beast::error_code error, std::size_t n);
  void parse_head(HeadSpan head);
  void refuse_large_head();
  void on_head(beast::error_code error);
  void read_start_body();
  void on_start_body(beast::error_code error);
  void route(const StartBodyOutcome* start_body);
  void run_handler(RouteId route);
  void send_reply(Reply reply, After after);
  void send_error(std::uint16_t status);
  void on_written(beast::error_code error, After after);
  void drop_body();
  void close();
  void linger();
  void finish_close();

  After after_reply() const;

  tcp::socket socket_;
  std::shared_ptr<ServerContext> context_;
  BudgetShare budget_share_;
  beast::flat_buffer buffer_;
  std::optional<Http1RequestParser> parser_;
  Http1HeadScanner head_scanner_;
  std::optional<StartParams> start_params_;
  bool continue_sent_ = false;
  std::string head_;   // reply head being written
  Reply reply_;        // reply whose body is being written
  std::optional<asio::steady_timer> linger_timer_;
  std::size_t lingered_ = 0;
};

}  // namespace helper
