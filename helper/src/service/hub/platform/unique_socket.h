// Sole owner of one Windows socket until it is handed to Asio or closed.
#pragma once

#include <winsock2.h>

#include <utility>

namespace helper {

class UniqueSocket {
 public:
  UniqueSocket() = default;
  explicit UniqueSocket(SOCKET socket) : socket_(socket) {}
  UniqueSocket(UniqueSocket&& other) noexcept : socket_(std::exchange(other.socket_, INVALID_SOCKET)) {}
  // Closes the socket held now before taking the other's; the self-check keeps a self-move from
  // closing the socket it would keep.
  UniqueSocket& operator=(UniqueSocket&& other) noexcept {
    if (this != &other) {
      reset();
      socket_ = std::exchange(other.socket_, INVALID_SOCKET);
    }
    return *this;
  }
  UniqueSocket(const UniqueSocket&) = delete;
  UniqueSocket& operator=(const UniqueSocket&) = delete;
  ~UniqueSocket() { reset(); }

  SOCKET get() const { return socket_; }
  bool valid() const { return socket_ != INVALID_SOCKET; }
  // Hands the socket over unclosed, for example to Asio, and leaves this owner empty.
  SOCKET release() { return std::exchange(socket_, INVALID_SOCKET); }
  // INVALID_SOCKET is swapped in before closesocket, so a later reset or the destructor never
  // closes the same socket twice.
  void reset() {
    if (socket_ != INVALID_SOCKET) closesocket(std::exchange(socket_, INVALID_SOCKET));
  }

 private:
  SOCKET socket_ = INVALID_SOCKET;
};

}  // namespace helper
