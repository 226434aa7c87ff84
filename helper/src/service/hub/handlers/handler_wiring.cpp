// The four route handlers, each on the process-wide state it touches.
#include "handler_wiring.h"

#include "child_slot.h"
#include "log_ring.h"
#include "ping_handler.h"
#include "start_handler.h"

namespace helper {

RouteHandlers make_route_handlers() {
  return RouteHandlers{
      .ping = {handle_ping},
      // Start hashes a file and stop waits for a process.
      .start = {[](StartParams params) { return handle_start(params); }, true},
      .stop = {handle_stop, true},
      .logs = {handle_logs},
  };
}

}  // namespace helper
