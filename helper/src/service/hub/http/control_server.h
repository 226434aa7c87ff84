// The control server: the listener on 127.0.0.1:47890, its accept loop, and a
// connection task per accepted socket on the worker threads.
#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "blocking_pool.h"
#include "handlers.h"
#include "listener.h"
#include "server_context.h"

namespace helper {

inline constexpr const char* CONTROL_ADDRESS = "127.0.0.1";
inline constexpr std::uint16_t CONTROL_PORT = 47890;
inline constexpr int LISTEN_BACKLOG = 128;
inline constexpr std::chrono::seconds ACCEPT_RETRY_DELAY{1};

class ControlServer {
 public:
  // Connections run on `workers`; the accept loop runs on whoever calls run().
  // `request_budget`: the request bytes all connections together may hold buffered.
  ControlServer(asio::io_context& workers, RouteHandlers handlers,
                std::size_t request_budget = PROCESS_REQUEST_BUFFER_BUDGET);
  ControlServer(const ControlServer&) = delete;
  ControlServer& operator=(const ControlServer&) = delete;
  ~ControlServer();

  std::optional<OsError> open(const std::string& address, std::uint16_t port);
  std::uint16_t port() const;
  // Request bytes all connections hold buffered now, as the budget counts them.
  std::size_t buffered_request_bytes() const { return context_->budget.held(); }

  // Runs the accept loop until stop() or the end of the server; returns then.
  void run();
  // Closes the listener and ends run(); open connections stay with the workers.
  void stop();

 private:
  void accept_next();
  void on_accept(boost::system::error_code error, tcp::socket socket);

  asio::io_context accept_io_{1};
  asio::io_context& workers_;
  BlockingPool blocking_pool_;
  std::shared_ptr<ServerContext> context_;
  std::unique_ptr<Listener> listener_;
  asio::steady_timer retry_timer_{accept_io_};
};

// Opens the listener on CONTROL_ADDRESS:CONTROL_PORT and serves until the process ends.
// Failure to open the listener is fatal: one line on standard error, then fail-fast.
void run_control_server(asio::io_context& workers, RouteHandlers handlers);

}  // namespace helper
