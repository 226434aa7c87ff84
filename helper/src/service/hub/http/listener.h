// The listening socket and its accept operation. The Windows form creates every socket
// non-inheritable, so no program the service starts holds the port or a connection.
#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "os_error.h"
#include "result.h"

namespace helper {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

class Listener {
 public:
  using AcceptHandler = std::function<void(boost::system::error_code, tcp::socket)>;

  virtual ~Listener() = default;

  // Accepts one connection into a socket that runs on `connection_executor`.
  virtual void async_accept(asio::any_io_executor connection_executor, AcceptHandler handler) = 0;
  virtual std::uint16_t port() const = 0;
  virtual void close() = 0;
};

// Creates, binds and listens on address:port (port 0: any free port), registered with
// `io` for its accepts. Errors carry the system's error number.
Result<std::unique_ptr<Listener>, OsError> open_listener(asio::io_context& io, const std::string& address,
                                                        std::uint16_t port, int backlog);

// Accept errors after which the loop tries again at once: the peer went away first.
bool is_connection_error(const boost::system::error_code& error);

}  // namespace helper
