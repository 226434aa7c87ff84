// The four route handlers, as the control server calls them.
#pragma once

#include <functional>

#include "reply.h"
#include "start_params.h"

namespace helper {

struct RouteHandlers {
  std::function<Reply()> ping;
  std::function<Reply(StartParams)> start;
  std::function<Reply()> stop;
  std::function<Reply()> logs;
};

}  // namespace helper
