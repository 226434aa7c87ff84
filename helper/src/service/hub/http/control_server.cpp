/*
 * Runs the accept loop alone on accept_io_, while each accepted socket gets its own strand on the
 * workers context. The shared ServerContext carries the request budget, the handlers, the bound
 * port and a pointer to the server's blocking pool. open() must succeed before run() does
 * anything. accept_next and on_accept re-arm each other, and a full budget or a lasting accept
 * error defers the next accept through retry_timer_.
 */
#include "control_server.h"

#include <boost/asio/strand.hpp>

#include "connection.h"
#include "fatal.h"
#include "os_error.h"

namespace helper {

ControlServer::ControlServer(asio::io_context& workers, RouteHandlers handlers, std::size_t request_budget)
    : workers_(workers), context_(std::make_shared<ServerContext>()) {
  context_->budget.set_limit(request_budget);
  context_->handlers = std::move(handlers);
  context_->blocking_pool = &blocking_pool_;
}

ControlServer::~ControlServer() { stop(); }

std::optional<OsError> ControlServer::open(const std::string& address, std::uint16_t port) {
  auto listener = open_listener(accept_io_, address, port, LISTEN_BACKLOG);
  if (!listener) return listener.error();
  listener_ = std::move(listener).value();
  // The port is read back from the listener rather than taken from the argument.
  context_->port = listener_->port();
  return std::nullopt;
}

std::uint16_t ControlServer::port() const { return listener_ ? listener_->port() : 0; }

void ControlServer::run() {
  if (!listener_) return;
  accept_next();
  accept_io_.run();
}

void ControlServer::stop() {
  // The shutdown is posted so the listener and timer are touched only on the accept loop's own
  // thread.
  asio::post(accept_io_, [this] {
    if (listener_) listener_->close();
    retry_timer_.cancel();
    accept_io_.stop();
  });
}

void ControlServer::accept_next() {
  // Above the budget no connection is taken: they wait in the system's queue.
  if (context_->budget.exhausted()) {
    retry_timer_.expires_after(BUDGET_RECHECK_INTERVAL);
    retry_timer_.async_wait([this](boost::system::error_code waited) {
      if (!waited) accept_next();
    });
    return;
  }
  listener_->async_accept(asio::make_strand(workers_),
                          [this](boost::system::error_code error, tcp::socket socket) {
                            on_accept(error, std::move(socket));
                          });
}

void ControlServer::on_accept(boost::system::error_code error, tcp::socket socket) {
  // An aborted accept or a stopped context means stop() ran, so the loop ends without re-arming.
  if (error == asio::error::operation_aborted || accept_io_.stopped()) return;
  if (error) {
    if (is_connection_error(error)) {
      accept_next();
      return;
    }
    // Errors other than per-connection ones wait ACCEPT_RETRY_DELAY before the next accept instead
    // of retrying at once.
    retry_timer_.expires_after(ACCEPT_RETRY_DELAY);
    retry_timer_.async_wait([this](boost::system::error_code waited) {
      if (!waited) accept_next();
    });
    return;
  }
  boost::system::error_code ignored;
  socket.set_option(tcp::no_delay(true), ignored);  // small replies go out at once
  // A connection whose local address cannot be read is closed; the server goes on.
  boost::system::error_code address_error;
  socket.local_endpoint(address_error);
  if (!address_error) {
    try {
      start_connection(std::move(socket), context_);
    } catch (...) {
      // No memory for the connection: it is dropped (its socket closes), the loop goes on.
    }
  }
  accept_next();
}

void run_control_server(asio::io_context& workers, RouteHandlers handlers) {
  ControlServer server(workers, std::move(handlers));
  if (auto error = server.open(CONTROL_ADDRESS, CONTROL_PORT)) {
    fail_fast("error binding to " + std::string(CONTROL_ADDRESS) + ":" + std::to_string(CONTROL_PORT) +
              ": error creating server listener: " + os_error_text(error->code));
  }
  server.run();
}

}  // namespace helper
