// A control server on a free loopback port with recording handlers, for tests.
#pragma once

#include <atomic>
#include <boost/asio/executor_work_guard.hpp>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>
#include <vector>

#include "control_server.h"
#include "ping_handler.h"

namespace test {

// Owns its own io_context and ControlServer. The constructor opens the server and starts one
// accept thread plus `workers` threads running the io_context. The destructor tears everything
// down through shut_down, so each test gets a fresh server.
class RunningServer {
 public:
  // `customize` may replace handlers; `request_budget` is the server's process budget.
  explicit RunningServer(unsigned workers = 2, std::function<void(helper::RouteHandlers&)> customize = {},
                         std::size_t request_budget = helper::PROCESS_REQUEST_BUFFER_BUDGET)
      : io_(std::in_place, static_cast<int>(workers)), work_(io_->get_executor()) {
    // The default handlers record what reaches them. start appends its params under lock_, stop
    // bumps an atomic counter, and logs returns the fixed body "A\n\nB\n" that the wire tests
    // compare against.
    helper::RouteHandlers handlers{
        .ping = {helper::handle_ping},
        .start = {[this](helper::StartParams params) {
                    std::lock_guard guard(lock_);
                    starts_.push_back(std::move(params));
                    return helper::text_reply(200, "");
                  },
                  true},
        .stop = {[this] {
                   ++stops_;
                   return helper::text_reply(200, "");
                 },
                 true},
        .logs = {[] { return helper::Reply{200, "text/plain", std::string("A\n\nB\n")}; }},
    };
    // customize runs before the server is built, so any handler it replaces is the one the server
    // receives.
    if (customize) customize(handlers);
    server_ = std::make_unique<helper::ControlServer>(*io_, std::move(handlers), request_budget);
    // Port 0 lets the system pick a free port. An open error becomes an exception before any
    // thread starts, so a failed open leaves no thread to join.
    if (auto error = server_->open("127.0.0.1", 0)) throw std::runtime_error("open failed: " + std::to_string(error->code));
    accept_thread_ = std::thread([this] { server_->run(); });
    for (unsigned i = 0; i < workers; ++i) worker_threads_.emplace_back([this] { io_->run(); });
  }

  ~RunningServer() { shut_down(); }

  // Ends the server and every connection it holds.
  void shut_down() {
    // Guards a second call, such as the destructor running after an explicit shut_down.
    if (!server_) return;
    // Order matters here. Stopping the server lets the accept thread's run return. Dropping the
    // work guard and stopping the io_context then lets every worker's io_->run return, so the
    // joins cannot hang.
    server_->stop();
    accept_thread_.join();
    work_.reset();
    io_->stop();
    for (auto& thread : worker_threads_) thread.join();
    worker_threads_.clear();
    // The port is saved before the server is destroyed, so port() still answers after shut_down.
    port_ = server_->port();
    server_.reset();
    io_.reset();  // destroys the connections' pending work, closing their sockets
  }

  // port_ stays 0 until shut_down, so before that the live server is asked.
  std::uint16_t port() const { return port_ ? port_ : server_->port(); }
  std::size_t buffered_request_bytes() const { return server_->buffered_request_bytes(); }

  std::vector<helper::StartParams> starts() {
    // Handler threads may append at the same time, so a copy is taken under the same lock.
    std::lock_guard guard(lock_);
    return starts_;
  }
  int stops() const { return stops_; }

 private:
  // Held in an optional so shut_down can destroy it at a chosen point. It is built in place with
  // `workers` as its concurrency hint.
  std::optional<boost::asio::io_context> io_;
  // Keeps io_->run from returning while the queue is momentarily empty; shut_down resets it.
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work_;
  std::unique_ptr<helper::ControlServer> server_;
  std::thread accept_thread_;
  std::vector<std::thread> worker_threads_;
  std::mutex lock_;
  std::vector<helper::StartParams> starts_;
  std::atomic<int> stops_{0};
  std::uint16_t port_ = 0;
};

}  // namespace test
