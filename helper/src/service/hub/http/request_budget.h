// The request bytes all connections together hold buffered: heads being read, start
// bodies, HTTP/2 streams. Above the budget the server reads and accepts nothing until
// it falls, so a crowd of slow clients cannot make the service hold memory without end.
#pragma once

#include <atomic>
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/steady_timer.hpp>
#include <chrono>
#include <cstddef>
#include <memory>

#include "peer_hangup.h"

namespace helper {

inline constexpr std::size_t PROCESS_REQUEST_BUFFER_BUDGET = 512ull * 1024 * 1024;
// How often a connection or the accept loop held back by the budget looks again.
inline constexpr std::chrono::milliseconds BUDGET_RECHECK_INTERVAL{10};
// A held-back connection looks for its client having left at its first rechecks, then at
// every this many (about three times a second), so a crowd of them costs little.
inline constexpr unsigned HANGUP_CHECK_EVERY = 32;

class RequestBudget {
 public:
  explicit RequestBudget(std::size_t limit = PROCESS_REQUEST_BUFFER_BUDGET) : limit_(limit) {}

  void set_limit(std::size_t limit) { limit_ = limit; }
  void charge(std::size_t bytes) { held_.fetch_add(bytes, std::memory_order_relaxed); }
  void release(std::size_t bytes) { held_.fetch_sub(bytes, std::memory_order_relaxed); }
  std::size_t held() const { return held_.load(std::memory_order_relaxed); }
  bool exhausted() const { return held() > limit_; }

 private:
  std::atomic<std::size_t> held_{0};
  std::size_t limit_;
};

// One connection's part of the budget; what it still holds is given back when it ends.
class BudgetShare {
 public:
  explicit BudgetShare(RequestBudget& budget) : budget_(budget) {}
  ~BudgetShare() { set(0); }
  BudgetShare(const BudgetShare&) = delete;
  BudgetShare& operator=(const BudgetShare&) = delete;

  // The connection now holds `bytes`.
  void set(std::size_t bytes) {
    if (bytes > held_) budget_.charge(bytes - held_);
    else budget_.release(held_ - bytes);
    held_ = bytes;
  }

 private:
  RequestBudget& budget_;
  std::size_t held_ = 0;
};

inline bool hangup_check_due(unsigned recheck) {
  return recheck < HANGUP_CHECK_EVERY ? (recheck & (recheck - 1)) == 0 : recheck % HANGUP_CHECK_EVERY == 0;
}

// For a connection: calls `go` once the budget allows, reading nothing meanwhile; but if
// its client closes or resets the connection first, calls `left` instead, so that the
// bytes the connection holds are given back. Were such a connection to wait on, the budget
// could stay exhausted after every client had gone. `go` and `left` must keep the
// connection that owns `socket` alive.
template <class Go, class Left>
void when_budget_allows(const RequestBudget& budget, tcp::socket& socket, Go go, Left left, unsigned recheck = 0) {
  if (!budget.exhausted()) return go();
  if (recheck > 0 && hangup_check_due(recheck) && peer_hung_up(socket)) return left();
  // No memory to wait with ends this connection, never the worker: `left` is copied into
  // the wait, so it is still here to call if the wait cannot be started.
  try {
    auto timer = std::make_shared<boost::asio::steady_timer>(socket.get_executor(), BUDGET_RECHECK_INTERVAL);
    timer->async_wait([&budget, &socket, timer, recheck, go = std::move(go), left](
                          boost::system::error_code waited) mutable {
      if (waited) return;  // the server is shutting down
      when_budget_allows(budget, socket, std::move(go), std::move(left), recheck + 1);
    });
  } catch (...) {
    left();
  }
}

}  // namespace helper
