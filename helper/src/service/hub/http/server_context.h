// What the server shares with each of its connections: the handlers, the blocking pool
// and the port. Apart from the server so that the sessions need not include it.
#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/post.hpp>
#include <cstdint>
#include <functional>

#include "blocking_pool.h"
#include "request_budget.h"
#include "handlers.h"
#include "listener.h"

namespace helper {

// What every connection shares: the handlers, the pool for the ones that block, the
// port the browser guard accepts in a Host header.
struct ServerContext {
  RouteHandlers handlers;
  BlockingPool* blocking_pool = nullptr;  // owned by the server, which outlives its tasks
  std::uint16_t port = 0;  // the listener's, set when it opens
  RequestBudget budget;    // request bytes buffered by every connection together

  // Start hashes a file and stop waits for a process: such a handler runs on the
  // blocking pool, so the worker threads keep serving, and `done` gets its reply back
  // on `connection` (the connection's strand). The callables keep their session alive.
  // A handler that throws is answered with 500 and the exception's text; so is one for
  // which no thread can be started.
  void run_blocking(asio::any_io_executor connection, std::function<Reply()> handler,
                    std::function<void(Reply)> done);
};

}  // namespace helper
