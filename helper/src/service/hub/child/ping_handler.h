// The ping route: tells a client which program the start route agrees to run.
#pragma once

#include "reply.h"

namespace helper {

Reply handle_ping();

}  // namespace helper
