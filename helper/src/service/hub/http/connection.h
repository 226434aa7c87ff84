// One accepted connection: tells HTTP/2 with prior knowledge from HTTP/1 by its first
// bytes, then hands the socket to the matching session.
#pragma once

#include <memory>

#include "listener.h"

namespace helper {

struct ServerContext;

void start_connection(tcp::socket socket, std::shared_ptr<ServerContext> context);

}  // namespace helper
