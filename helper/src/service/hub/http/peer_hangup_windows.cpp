#include <winsock2.h>

#include "peer_hangup.h"

namespace helper {

bool peer_hung_up(tcp::socket& socket) {
  // The system reports a graceful close or a reset as POLLHUP (a reset with POLLERR).
  WSAPOLLFD watched{socket.native_handle(), POLLRDNORM, 0};
  if (WSAPoll(&watched, 1, 0) <= 0) return false;
  return (watched.revents & (POLLHUP | POLLERR)) != 0;
}

}  // namespace helper
