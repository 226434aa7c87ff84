// The native tree's listener: plain Asio over the host's sockets.
#include <boost/asio/socket_base.hpp>

#include "listener.h"

namespace helper {
namespace {

// port_ is public so that open_listener can set it after construction, from the bound local
// endpoint.
class PosixListener final : public Listener {
 public:
  explicit PosixListener(tcp::acceptor acceptor) : acceptor_(std::move(acceptor)) {}

  void async_accept(asio::any_io_executor connection_executor, AcceptHandler handler) override {
    // This Asio overload opens the accepted socket on connection_executor, so a connection can run
    // apart from the acceptor's executor.
    acceptor_.async_accept(connection_executor, std::move(handler));
  }
  std::uint16_t port() const override { return port_; }
  void close() override {
    boost::system::error_code ignored;
    // Closing also cancels a pending accept, whose handler then gets operation_aborted.
    acceptor_.close(ignored);
  }

  std::uint16_t port_ = 0;

 private:
  tcp::acceptor acceptor_;
};

}  // namespace

Result<std::unique_ptr<Listener>, OsError> open_listener(asio::io_context& io, const std::string& address,
                                                        std::uint16_t port, int backlog) {
  boost::system::error_code error;
  tcp::acceptor acceptor(io);
  // This overload throws if the address is not a valid IPv4 text.
  const tcp::endpoint endpoint(asio::ip::make_address_v4(address), port);
  // No address-reuse option: a second instance must fail to bind.
  acceptor.open(tcp::v4(), error);
  if (!error) acceptor.bind(endpoint, error);
  if (!error) acceptor.listen(backlog, error);
  if (!error) acceptor.non_blocking(true, error);
  tcp::endpoint local;
  // Asking for port 0 binds to a free port, so the real port is read back here.
  if (!error) local = acceptor.local_endpoint(error);
  // Each step runs only after the previous ones succeeded, so error holds the first failure.
  if (error) return fail(OsError{static_cast<std::uint32_t>(error.value())});
  auto listener = std::make_unique<PosixListener>(std::move(acceptor));
  listener->port_ = local.port();
  return std::unique_ptr<Listener>(std::move(listener));
}

bool is_connection_error(const boost::system::error_code& error) {
  return error == asio::error::connection_refused || error == asio::error::connection_aborted ||
         error == asio::error::connection_reset;
}

}  // namespace helper
