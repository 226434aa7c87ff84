// Until the child slot and log ring exist, start, stop and logs answer as if idle.
#include "ping_handler.h"
#include "route_handlers.h"

namespace helper {

RouteHandlers make_route_handlers() {
  return RouteHandlers{
      .ping = handle_ping,
      .start = [](StartParams) { return text_reply(200, "start is not available in this build"); },
      .stop = [] { return text_reply(200, ""); },
      .logs = [] { return Reply{200, "text/plain", std::string()}; },
  };
}

}  // namespace helper
