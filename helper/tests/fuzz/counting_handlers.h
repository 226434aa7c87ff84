// Handlers for the protocol fuzzers: no processes, just a log of the calls. Every reply
// body is unique ("ping 3", "stop 4"), so the oracle can tell which call a reply on the
// wire answers and whether one was sent twice.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "handlers.h"

namespace fuzz {

// Start and stop run on the blocking pool's threads, the others on the connection's.
class HandlerCalls {
 public:
  std::string record(const char* route) {
    std::lock_guard guard(lock_);
    bodies_.push_back(std::string(route) + " " + std::to_string(bodies_.size()));
    return bodies_.back();
  }
  std::vector<std::string> bodies() const {
    std::lock_guard guard(lock_);
    return bodies_;
  }

 private:
  mutable std::mutex lock_;
  std::vector<std::string> bodies_;  // in call order
};

inline helper::RouteHandlers counting_handlers(std::shared_ptr<HandlerCalls> calls) {
  return helper::RouteHandlers{
      .ping = [calls] { return helper::text_reply(200, calls->record("ping")); },
      .start = [calls](helper::StartParams) { return helper::text_reply(200, calls->record("start")); },
      .stop = [calls] { return helper::text_reply(200, calls->record("stop")); },
      .logs = [calls] { return helper::Reply{200, "text/plain", calls->record("logs")}; },
  };
}

// True when `body` has the shape of a counting handler's reply.
bool is_handler_body(const std::string& body);

}  // namespace fuzz
