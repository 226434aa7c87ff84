/*
 * Each accepted socket and the shared context move into a new ProtocolSniffer.
 */
#include "connection.h"

#include "protocol_sniffer.h"

namespace helper {

void start_connection(tcp::socket socket, std::shared_ptr<ServerContext> context) {
  std::make_shared<ProtocolSniffer>(std::move(socket), std::move(context))->start();
}

}  // namespace helper
