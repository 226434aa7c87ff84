// The most a Windows program can make of ping under this Wine: bare Winsock with a
// completion port, AcceptEx, WSARecv and WSASend, no library. Every request head (up to
// its blank line) is answered with the ping reply framed by hand: status line,
// content-type, content-length, date and the 64-byte digest. bench/ping runs it beside
// helper.exe to show what share of the platform's limit the service reaches.
//   winsock_ping PORT DIGEST [THREADS]
#include <winsock2.h>
#include <mswsock.h>
#include <ws2tcpip.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace {

constexpr DWORD ADDRESS_LENGTH = sizeof(sockaddr_in) + 16;
constexpr int ACCEPTS_OUTSTANDING = 64;
constexpr std::size_t RECEIVE_SIZE = 16 * 1024;
// A head larger than this is no ping: the connection is dropped.
constexpr std::size_t MAX_PENDING = 64 * 1024;

enum class Kind { Accept, Receive, Send };

struct Operation {
  OVERLAPPED overlapped{};
  Kind kind;
};

struct Connection {
  SOCKET socket = INVALID_SOCKET;
  Operation receive{{}, Kind::Receive};
  Operation send{{}, Kind::Send};
  std::vector<char> pending;  // bytes received, not yet a whole head
  std::string out;            // replies being sent
  std::size_t sent = 0;
  bool skips_port_on_success = false;
  char in[RECEIVE_SIZE];
};

struct Accept {
  Operation operation{{}, Kind::Accept};
  SOCKET socket = INVALID_SOCKET;
  char addresses[2 * ADDRESS_LENGTH];
};

HANDLE port_handle;
SOCKET listener;
std::string digest;

// The date header's text, made again once a second on each thread.
std::string_view date_now() {
  thread_local std::time_t cached_second = -1;
  thread_local char text[40];
  const std::time_t now = std::time(nullptr);
  if (now != cached_second) {
    std::tm parts;
    gmtime_s(&parts, &now);
    std::strftime(text, sizeof text, "%a, %d %b %Y %H:%M:%S GMT", &parts);
    cached_second = now;
  }
  return text;
}

void append_reply(std::string& out) {
  out += "HTTP/1.1 200 OK\r\ncontent-type: text/plain; charset=utf-8\r\ncontent-length: 64\r\ndate: ";
  out += date_now();
  out += "\r\n\r\n";
  out += digest;
}

void post_accept(Accept* accept) {
  accept->socket = WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_OVERLAPPED);
  accept->operation.overlapped = {};
  DWORD received = 0;
  if (!AcceptEx(listener, accept->socket, accept->addresses, 0, ADDRESS_LENGTH, ADDRESS_LENGTH, &received,
                &accept->operation.overlapped) &&
      WSAGetLastError() != ERROR_IO_PENDING) {
    std::fprintf(stderr, "AcceptEx failed: %d\n", WSAGetLastError());
    std::exit(1);
  }
}

void close_connection(Connection* connection) {
  closesocket(connection->socket);
  delete connection;
}

enum class Issued { Pending, Completed, Failed };

// An operation that succeeds at once is not queued when the socket skips the completion
// port on success (as Asio sets it); it is then finished here, in the calling loop.
Issued issued(const Connection* connection, int result) {
  if (result == 0) return connection->skips_port_on_success ? Issued::Completed : Issued::Pending;
  return WSAGetLastError() == WSA_IO_PENDING ? Issued::Pending : Issued::Failed;
}

Issued issue_receive(Connection* connection, DWORD& n) {
  connection->receive.overlapped = {};
  WSABUF buffer{static_cast<ULONG>(RECEIVE_SIZE), connection->in};
  DWORD flags = 0;
  return issued(connection,
                WSARecv(connection->socket, &buffer, 1, &n, &flags, &connection->receive.overlapped, nullptr));
}

Issued issue_send(Connection* connection, DWORD& n) {
  connection->send.overlapped = {};
  WSABUF buffer{static_cast<ULONG>(connection->out.size() - connection->sent), connection->out.data() + connection->sent};
  return issued(connection, WSASend(connection->socket, &buffer, 1, &n, 0, &connection->send.overlapped, nullptr));
}

// Appends a reply for every whole head received so far; false when the bytes pending
// grow beyond any ping.
bool take_requests(Connection* connection, DWORD n) {
  connection->pending.insert(connection->pending.end(), connection->in, connection->in + n);
  const std::string_view bytes(connection->pending.data(), connection->pending.size());
  std::size_t used = 0;
  for (std::size_t end; (end = bytes.find("\r\n\r\n", used)) != std::string_view::npos;) {
    append_reply(connection->out);
    used = end + 4;
  }
  connection->pending.erase(connection->pending.begin(), connection->pending.begin() + static_cast<std::ptrdiff_t>(used));
  return connection->pending.size() <= MAX_PENDING;
}

// One connection's loop: a receive, then one send of every reply it called for, and so
// on, until an operation is pending or the connection ends.
void advance(Connection* connection, Kind done, DWORD n) {
  for (;;) {
    Kind next;
    if (done == Kind::Receive) {
      if (n == 0 || !take_requests(connection, n)) return close_connection(connection);
      next = connection->out.empty() ? Kind::Receive : Kind::Send;
      connection->sent = 0;
    } else {
      connection->sent += n;
      next = connection->sent < connection->out.size() ? Kind::Send : Kind::Receive;
      if (next == Kind::Receive) connection->out.clear();
    }
    const Issued result = next == Kind::Receive ? issue_receive(connection, n) : issue_send(connection, n);
    if (result == Issued::Pending) return;
    if (result == Issued::Failed) return close_connection(connection);
    done = next;
  }
}

void on_accepted(Accept* accept) {
  auto* connection = new Connection;
  connection->socket = accept->socket;
  setsockopt(connection->socket, SOL_SOCKET, SO_UPDATE_ACCEPT_CONTEXT, reinterpret_cast<const char*>(&listener),
             sizeof listener);
  BOOL no_delay = TRUE;
  setsockopt(connection->socket, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&no_delay), sizeof no_delay);
  CreateIoCompletionPort(reinterpret_cast<HANDLE>(connection->socket), port_handle, 0, 0);
  connection->skips_port_on_success =
      SetFileCompletionNotificationModes(reinterpret_cast<HANDLE>(connection->socket),
                                         FILE_SKIP_COMPLETION_PORT_ON_SUCCESS | FILE_SKIP_SET_EVENT_ON_HANDLE) != 0;
  post_accept(accept);
  DWORD n = 0;
  const Issued result = issue_receive(connection, n);
  if (result == Issued::Failed) return close_connection(connection);
  if (result == Issued::Completed) advance(connection, Kind::Receive, n);
}

void serve() {
  for (;;) {
    DWORD n = 0;
    ULONG_PTR key = 0;
    OVERLAPPED* overlapped = nullptr;
    const BOOL ok = GetQueuedCompletionStatus(port_handle, &n, &key, &overlapped, INFINITE);
    if (overlapped == nullptr) continue;
    auto* operation = CONTAINING_RECORD(overlapped, Operation, overlapped);
    switch (operation->kind) {
      case Kind::Accept: {
        auto* accept = CONTAINING_RECORD(operation, Accept, operation);
        if (!ok) {
          closesocket(accept->socket);
          post_accept(accept);
        } else {
          on_accepted(accept);
        }
        break;
      }
      case Kind::Receive: {
        auto* connection = CONTAINING_RECORD(operation, Connection, receive);
        if (!ok) close_connection(connection);
        else advance(connection, Kind::Receive, n);
        break;
      }
      case Kind::Send: {
        auto* connection = CONTAINING_RECORD(operation, Connection, send);
        if (!ok) close_connection(connection);
        else advance(connection, Kind::Send, n);
        break;
      }
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3 || std::strlen(argv[2]) != 64) {
    std::fprintf(stderr, "usage: %s PORT DIGEST [THREADS]\n", argv[0]);
    return 2;
  }
  digest = argv[2];
  const int threads = argc > 3 ? std::atoi(argv[3]) : static_cast<int>(std::thread::hardware_concurrency());

  WSADATA data;
  WSAStartup(MAKEWORD(2, 2), &data);
  port_handle = CreateIoCompletionPort(INVALID_HANDLE_VALUE, nullptr, 0, 0);
  listener = WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_OVERLAPPED);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<u_short>(std::atoi(argv[1])));
  inet_pton(AF_INET, "127.0.0.1", &address.sin_addr);
  if (bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(listener, SOMAXCONN) != 0) {
    std::fprintf(stderr, "cannot listen on port %s: %d\n", argv[1], WSAGetLastError());
    return 1;
  }
  CreateIoCompletionPort(reinterpret_cast<HANDLE>(listener), port_handle, 0, 0);
  std::vector<Accept> accepts(ACCEPTS_OUTSTANDING);
  for (auto& accept : accepts) post_accept(&accept);

  std::vector<std::thread> workers;
  for (int i = 1; i < threads; ++i) workers.emplace_back(serve);
  serve();
}
