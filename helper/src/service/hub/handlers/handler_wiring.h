// The wiring: the service's four route handlers on the process-wide child slot and log ring.
#pragma once

#include "handlers.h"

namespace helper {

RouteHandlers make_route_handlers();

}  // namespace helper
