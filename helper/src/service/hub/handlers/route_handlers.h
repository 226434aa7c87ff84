// The service's four route handlers, wired to the process-wide child slot and log ring.
#pragma once

#include "handlers.h"

namespace helper {

RouteHandlers make_route_handlers();

}  // namespace helper
