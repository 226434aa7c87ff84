// The four route handlers, as the control server calls them, each with whether it
// blocks its thread (hashing a file, waiting for a process).
#pragma once

#include <functional>
#include <optional>

#include "reply.h"
#include "route_table.h"
#include "start_params.h"

namespace helper {

template <class Signature>
struct RouteHandler {
  std::function<Signature> run;
  // A blocking handler runs on the blocking pool, never on a connection's worker.
  bool blocking = false;
};

struct RouteHandlers {
  RouteHandler<Reply()> ping;
  RouteHandler<Reply(StartParams)> start;
  RouteHandler<Reply()> stop;
  RouteHandler<Reply()> logs;
};

// The taken route's handler as one call, with the start route's decoded body bound in.
struct BoundHandler {
  std::function<Reply()> run;
  bool blocking = false;
};

// `handlers` must outlive the result; `start_params` is used by the start route only.
BoundHandler bind_handler(const RouteHandlers& handlers, RouteId route, std::optional<StartParams> start_params);

}  // namespace helper
