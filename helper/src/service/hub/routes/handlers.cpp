/*
 * Turns the taken route's handler into one call without arguments, plus its blocking flag. Every
 * lambda refers to `handlers`, and the start route's lambda owns its parameters, which must be
 * present, and moves them into the handler when called.
 */
#include "handlers.h"

namespace helper {

BoundHandler bind_handler(const RouteHandlers& handlers, RouteId route, std::optional<StartParams> start_params) {
  switch (route) {
    case RouteId::Ping:
      return {[&handlers] { return handlers.ping.run(); }, handlers.ping.blocking};
    case RouteId::Stop:
      return {[&handlers] { return handlers.stop.run(); }, handlers.stop.blocking};
    case RouteId::Logs:
      return {[&handlers] { return handlers.logs.run(); }, handlers.logs.blocking};
    case RouteId::Start:
      break;
  }
  return {[&handlers, params = std::move(start_params)]() mutable { return handlers.start.run(std::move(*params)); },
          handlers.start.blocking};
}

}  // namespace helper
