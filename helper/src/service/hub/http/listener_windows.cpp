// The Windows listener. Asio creates its sockets inheritable, so this file makes them
// itself: the listener and every accepted socket come from WSASocketW with
// WSA_FLAG_NO_HANDLE_INHERIT, and accepts are our own AcceptEx completed through Asio.
#include <winsock2.h>
#include <mswsock.h>
#include <ws2tcpip.h>

#include <array>
#include <boost/asio/post.hpp>
#include <boost/asio/windows/overlapped_ptr.hpp>

#include "listener.h"
#include "unique_socket.h"

namespace helper {
namespace {

// AcceptEx wants room for both addresses, each 16 bytes longer than its structure.
constexpr DWORD ACCEPT_ADDRESS_LENGTH = sizeof(sockaddr_in) + 16;

UniqueSocket make_uninheritable_socket() {
  SOCKET s = WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0,
                        WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
  if (s == INVALID_SOCKET && WSAGetLastError() == WSAEINVAL) {
    // A system without the flag: create the socket plain and clear its inherit flag at once.
    s = WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_OVERLAPPED);
    if (s != INVALID_SOCKET) SetHandleInformation(reinterpret_cast<HANDLE>(s), HANDLE_FLAG_INHERIT, 0);
  }
  return UniqueSocket(s);
}

boost::system::error_code wsa_error(int code) {
  return boost::system::error_code(code, boost::asio::error::get_system_category());
}

struct PendingAccept {
  UniqueSocket socket;
  std::array<char, 2 * ACCEPT_ADDRESS_LENGTH> addresses{};
  asio::any_io_executor connection_executor;
  Listener::AcceptHandler handler;
};

class WindowsListener final : public Listener {
 public:
  WindowsListener(tcp::acceptor acceptor, std::uint16_t port) : acceptor_(std::move(acceptor)), port_(port) {}

  void async_accept(asio::any_io_executor connection_executor, AcceptHandler handler) override {
    auto pending = std::make_shared<PendingAccept>();
    pending->socket = make_uninheritable_socket();
    pending->connection_executor = connection_executor;
    pending->handler = std::move(handler);
    if (!pending->socket.valid()) {
      auto error = wsa_error(WSAGetLastError());
      asio::post(acceptor_.get_executor(), [pending, error] {
        pending->handler(error, tcp::socket(pending->connection_executor));
      });
      return;
    }

    const SOCKET listen_socket = acceptor_.native_handle();
    asio::windows::overlapped_ptr overlapped(
        acceptor_.get_executor(), [pending, listen_socket](boost::system::error_code error, std::size_t) {
          tcp::socket connection(pending->connection_executor);
          if (!error) {
            // Gives the accepted socket the listener's properties, so getsockname and
            // shutdown work on it.
            SOCKET listener_handle = listen_socket;
            if (setsockopt(pending->socket.get(), SOL_SOCKET, SO_UPDATE_ACCEPT_CONTEXT,
                           reinterpret_cast<const char*>(&listener_handle), sizeof(listener_handle)) != 0) {
              error = wsa_error(WSAGetLastError());
            }
          }
          if (!error) {
            connection.assign(tcp::v4(), pending->socket.get(), error);
            if (!error) pending->socket.release();
          }
          pending->handler(error, std::move(connection));
        });

    DWORD received = 0;
    BOOL ok = AcceptEx(listen_socket, pending->socket.get(), pending->addresses.data(), 0,
                       ACCEPT_ADDRESS_LENGTH, ACCEPT_ADDRESS_LENGTH, &received, overlapped.get());
    int last_error = WSAGetLastError();
    if (!ok && last_error != ERROR_IO_PENDING) {
      overlapped.complete(wsa_error(last_error), 0);
    } else {
      overlapped.release();
    }
  }

  std::uint16_t port() const override { return port_; }

  void close() override {
    boost::system::error_code ignored;
    acceptor_.close(ignored);
  }

 private:
  tcp::acceptor acceptor_;
  std::uint16_t port_;
};

}  // namespace

Result<std::unique_ptr<Listener>, OsError> open_listener(asio::io_context& io, const std::string& address,
                                                        std::uint16_t port, int backlog) {
  WSADATA data;
  if (int code = WSAStartup(MAKEWORD(2, 2), &data); code != 0) return fail(OsError{static_cast<std::uint32_t>(code)});
  auto last = [] { return fail(OsError{static_cast<std::uint32_t>(WSAGetLastError())}); };

  UniqueSocket socket = make_uninheritable_socket();
  if (!socket.valid()) return last();

  sockaddr_in endpoint{};
  endpoint.sin_family = AF_INET;
  endpoint.sin_port = htons(port);
  if (inet_pton(AF_INET, address.c_str(), &endpoint.sin_addr) != 1) return fail(OsError{WSAEINVAL});
  // No SO_REUSEADDR and no SO_EXCLUSIVEADDRUSE: a second instance must fail to bind.
  if (bind(socket.get(), reinterpret_cast<const sockaddr*>(&endpoint), sizeof(endpoint)) != 0) return last();
  if (listen(socket.get(), backlog) != 0) return last();
  u_long non_blocking = 1;
  if (ioctlsocket(socket.get(), FIONBIO, &non_blocking) != 0) return last();

  sockaddr_in local{};
  int local_length = sizeof(local);
  if (getsockname(socket.get(), reinterpret_cast<sockaddr*>(&local), &local_length) != 0) return last();

  tcp::acceptor acceptor(io);
  boost::system::error_code error;
  acceptor.assign(tcp::v4(), socket.get(), error);
  if (error) return fail(OsError{static_cast<std::uint32_t>(error.value())});
  socket.release();
  return std::unique_ptr<Listener>(std::make_unique<WindowsListener>(std::move(acceptor), ntohs(local.sin_port)));
}

bool is_connection_error(const boost::system::error_code& error) {
  // AcceptEx completions report a peer that left before the accept as the two
  // Win32 codes, not as the socket codes.
  const int code = error.value();
  return code == WSAECONNREFUSED || code == WSAECONNABORTED || code == WSAECONNRESET ||
         code == ERROR_NETNAME_DELETED || code == ERROR_CONNECTION_ABORTED;
}

}  // namespace helper
