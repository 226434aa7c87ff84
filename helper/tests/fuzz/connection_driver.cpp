#include "connection_driver.h"

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "connection.h"
#include "counting_handlers.h"
#include "server_context.h"

namespace fuzz {
namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

constexpr std::size_t CLIENT_READ_SIZE = 64 * 1024;
constexpr std::size_t MAX_WRITE_PIECES = 16;

class UniqueFd {
 public:
  explicit UniqueFd(int fd = -1) : fd_(fd) {}
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() { reset(); }
  int get() const { return fd_; }
  int release() { int fd = fd_; fd_ = -1; return fd; }
  void reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
};

[[noreturn]] void harness_failure(const char* what) {
  std::perror(what);
  std::abort();
}

// The client's end: what it writes and what it reads back.
struct ClientEnd {
  UniqueFd fd;
  ConnectionTranscript& transcript;

  // Returns whether any byte was read.
  bool drain() {
    bool moved = false;
    std::array<char, CLIENT_READ_SIZE> buffer;
    while (fd.get() >= 0) {
      const ssize_t n = ::recv(fd.get(), buffer.data(), buffer.size(), MSG_DONTWAIT);
      if (n > 0) {
        if (transcript.output.size() < MAX_SERVER_OUTPUT_BYTES) transcript.output.append(buffer.data(), n);
        moved = true;
        continue;
      }
      if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
        moved = moved || !transcript.server_closed;
        transcript.server_closed = true;
      }
      break;
    }
    return moved;
  }

  std::size_t write(std::string_view bytes) {
    const ssize_t n = ::send(fd.get(), bytes.data(), bytes.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
    return n > 0 ? static_cast<std::size_t>(n) : 0;
  }
};

// The server's side: the context its session sees, with a blocking pool that can be
// replaced. Destroying a pool waits for its tasks, and so for the replies they post.
struct ServerEnd {
  asio::io_context io{1};
  // While a blocking task runs, the connection may hold no operation on `io`; an
  // io_context without work stops, and would then drop the task's reply.
  asio::executor_work_guard<asio::io_context::executor_type> keep_running = asio::make_work_guard(io);
  std::shared_ptr<HandlerCalls> calls = std::make_shared<HandlerCalls>();
  std::shared_ptr<helper::ServerContext> context = std::make_shared<helper::ServerContext>();
  std::unique_ptr<helper::BlockingPool> pool = std::make_unique<helper::BlockingPool>();

  ServerEnd() {
    context->handlers = counting_handlers(calls);
    context->blocking_pool = pool.get();
    context->port = FUZZ_SERVER_PORT;
  }
  ~ServerEnd() {
    pool.reset();  // its tasks post into `io`, which must still exist
    io.poll();
  }

  // True when a blocking task was posted since the last call; it has then finished and
  // its reply is queued on `io`.
  bool settle_blocking() {
    if (pool->thread_count() == 0) return false;
    pool = std::make_unique<helper::BlockingPool>();  // the old one ends first
    context->blocking_pool = pool.get();
    return true;
  }
};

}  // namespace

std::size_t write_size_for(std::string_view input) {
  std::uint32_t hash = 2166136261u;
  for (unsigned char c : input) hash = (hash ^ c) * 16777619u;
  if (hash % 3 == 0) return 0;
  // Small pieces for short inputs; a long one in at most MAX_WRITE_PIECES, since each
  // piece costs a round of system calls.
  return std::max<std::size_t>(1 + hash % 97, input.size() / MAX_WRITE_PIECES + 1);
}

ConnectionTranscript drive_connection(std::string_view input, std::size_t write_size) {
  ConnectionTranscript transcript;
  int fds[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) harness_failure("socketpair");
  UniqueFd server_fd(fds[0]);
  ClientEnd client{UniqueFd(fds[1]), transcript};

  ServerEnd server;
  {
    tcp::socket socket(server.io);
    boost::system::error_code error;
    socket.assign(tcp::v4(), server_fd.release(), error);
    if (error) harness_failure("assign");
    helper::start_connection(std::move(socket), server.context);
  }

  std::size_t sent = 0;
  bool half_closed = false;
  for (;;) {
    bool moved = false;
    if (sent < input.size()) {
      const std::size_t piece = write_size == 0 ? input.size() - sent : std::min(write_size, input.size() - sent);
      const std::size_t n = client.write(input.substr(sent, piece));
      sent += n;
      moved = n > 0;
    }
    moved = server.io.poll() > 0 || moved;
    moved = client.drain() || moved;
    if (moved || server.settle_blocking()) continue;
    // Dry: the server takes no more input (it stopped reading, or closed).
    if (!half_closed) {
      ::shutdown(client.fd.get(), SHUT_WR);
      half_closed = true;
      continue;
    }
    break;
  }
  transcript.handler_replies = server.calls->bodies();

  // Tear down: the client leaves; whatever the server still holds ends with the io_context.
  client.fd.reset();
  for (int round = 0; round < 4; ++round) {
    server.io.poll();
    server.settle_blocking();
  }
  return transcript;
}

bool is_handler_body(const std::string& body) {
  for (std::string_view route : {"ping ", "start ", "stop ", "logs "}) {
    if (body.size() > route.size() && body.compare(0, route.size(), route) == 0 &&
        body.find_first_not_of("0123456789", route.size()) == std::string::npos)
      return true;
  }
  return false;
}

}  // namespace fuzz
