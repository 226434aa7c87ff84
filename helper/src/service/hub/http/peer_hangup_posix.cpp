#include <poll.h>

#include "peer_hangup.h"

namespace helper {

bool peer_hung_up(tcp::socket& socket) {
  // POLLRDHUP reports the peer's FIN even behind bytes not yet read.
  pollfd watched{socket.native_handle(), POLLRDHUP, 0};
  if (::poll(&watched, 1, 0) <= 0) return false;
  return (watched.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
}

}  // namespace helper
