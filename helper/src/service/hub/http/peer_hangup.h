// Whether a connection's client has closed or reset it, seen without reading a byte.
// A connection held back by the request budget reads nothing, so only this tells it that
// its client is gone and the bytes it holds can be given back.
#pragma once

#include "listener.h"

namespace helper {

// True once the peer has sent its FIN or reset the connection, even with bytes it sent
// still unread. Never blocks.
bool peer_hung_up(tcp::socket& socket);

}  // namespace helper
