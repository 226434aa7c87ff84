// No socket of the control server reaches a program started with handle inheritance
// on: not the listener, not an accepted connection. A child holding a copy would keep a
// connection open after the server closed it, or the port after the service ended.
#include <winsock2.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <boost/asio/write.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "../unit/server_fixture.h"
#include "../unit/test_client.h"
#include "unique_socket.h"

namespace {

// Largest handle value searched for sockets; far above what a test process opens.
constexpr std::uintptr_t HANDLE_SEARCH_LIMIT = 0x20000;

bool is_socket(SOCKET candidate) {
  int type = 0;
  int length = sizeof(type);
  return getsockopt(candidate, SOL_SOCKET, SO_TYPE, reinterpret_cast<char*>(&type), &length) == 0;
}

std::vector<std::uintptr_t> sockets_in_this_process() {
  std::vector<std::uintptr_t> found;
  for (std::uintptr_t value = 4; value < HANDLE_SEARCH_LIMIT; value += 4) {
    if (is_socket(static_cast<SOCKET>(value))) found.push_back(value);
  }
  return found;
}

void make_uninheritable(SOCKET socket) {
  SetHandleInformation(reinterpret_cast<HANDLE>(socket), HANDLE_FLAG_INHERIT, 0);
}

struct Child {
  PROCESS_INFORMATION info{};
  HANDLE output = nullptr;  // read end of the child's standard output
  ~Child() {
    if (info.hProcess) {
      TerminateProcess(info.hProcess, 1);
      WaitForSingleObject(info.hProcess, INFINITE);
      CloseHandle(info.hProcess);
      CloseHandle(info.hThread);
    }
    if (output) CloseHandle(output);
  }
  std::string read_all() {
    std::string text;
    char chunk[4096];
    DWORD n = 0;
    while (ReadFile(output, chunk, sizeof chunk, &n, nullptr) && n > 0) text.append(chunk, n);
    return text;
  }
};

// Starts the companion with every inheritable handle of this process passed on, as the
// service does when it launches a program.
void start_companion(const std::string& argument, Child& child) {
  SECURITY_ATTRIBUTES inherit{sizeof(inherit), nullptr, TRUE};
  HANDLE read_end = nullptr, write_end = nullptr;
  ASSERT_TRUE(CreatePipe(&read_end, &write_end, &inherit, 0));
  SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0);
  child.output = read_end;

  std::wstring command = L"\"" COMPANION_PATH_W L"\" " + std::wstring(argument.begin(), argument.end());
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdOutput = write_end;
  startup.hStdError = write_end;
  const BOOL created = CreateProcessW(COMPANION_PATH_W, command.data(), nullptr, nullptr, TRUE,
                                      CREATE_UNICODE_ENVIRONMENT, nullptr, nullptr, &startup, &child.info);
  CloseHandle(write_end);
  ASSERT_TRUE(created) << GetLastError();
}

std::string flags_of(const std::vector<std::uintptr_t>& values) {
  std::ostringstream out;
  for (auto value : values) {
    DWORD flags = 0;
    GetHandleInformation(reinterpret_cast<HANDLE>(value), &flags);
    out << value << ":" << flags << " ";
  }
  return out.str();
}

std::string joined(const std::vector<std::uintptr_t>& values) {
  std::ostringstream out;
  for (std::size_t i = 0; i < values.size(); ++i) out << (i ? "," : "") << values[i];
  return out.str();
}

TEST(SocketInheritance, ChildStartedWithInheritanceHoldsNoServerSocket) {
  test::RunningServer server;
  // The test's own client sockets come from Asio, inheritable: keep them out of the count.
  test::RawClient idle(server.port());
  make_uninheritable(idle.socket().native_handle());
  test::RawClient busy(server.port());
  make_uninheritable(busy.socket().native_handle());
  busy.send("GET /ping HTTP/1.1\r\n\r\n");
  ASSERT_TRUE(busy.read_reply());

  // A deliberately inheritable socket shows that the probe sees what a child inherits.
  helper::UniqueSocket control(WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, 0));
  ASSERT_TRUE(control.valid());
  SetHandleInformation(reinterpret_cast<HANDLE>(control.get()), HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);

  const std::vector<std::uintptr_t> ours = sockets_in_this_process();
  ASSERT_GE(ours.size(), 4u) << "listener, two accepted connections and the control socket at least";

  for (std::uintptr_t value : ours) {
    DWORD flags = 0;
    ASSERT_TRUE(GetHandleInformation(reinterpret_cast<HANDLE>(value), &flags));
    if (value != static_cast<std::uintptr_t>(control.get())) {
      EXPECT_EQ(flags & HANDLE_FLAG_INHERIT, 0u) << "socket " << value << " is inheritable";
    }
  }

  // The child reports which of these handle values are open in it. (Under Wine an
  // inherited socket answers as an open pipe-type handle, not to socket calls.)
  Child child;
  start_companion("probe-handles:" + joined(ours), child);
  ASSERT_EQ(WaitForSingleObject(child.info.hProcess, 60000), WAIT_OBJECT_0);
  const std::string report = child.read_all();
  std::istringstream seen(report);
  std::vector<std::uintptr_t> open_in_child;
  // Values that the child's own unrelated handles happen to take are of another kind.
  for (std::string value, kind, rest; seen >> value >> kind && std::getline(seen, rest);) {
    if (kind == "pipe") open_in_child.push_back(std::stoull(value));
  }
  EXPECT_EQ(open_in_child, std::vector<std::uintptr_t>{static_cast<std::uintptr_t>(control.get())})
      << "the child holds sockets of the server: " << report << " parent's: " << flags_of(ours);
}

TEST(SocketInheritance, ServerClosedWhileAChildRunsReallyClosesAndFreesThePort) {
  test::RunningServer server;
  test::RawClient client(server.port());
  make_uninheritable(client.socket().native_handle());
  client.send("GET /ping HTTP/1.1\r\n\r\n");
  ASSERT_TRUE(client.read_reply());

  Child child;
  start_companion("sleep", child);

  server.shut_down();
  // A child holding a copy of the connection would keep it open: no end of stream.
  const DWORD wait_ms = 20000;
  setsockopt(client.socket().native_handle(), SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&wait_ms),
             sizeof(wait_ms));
  char byte;
  const int got = recv(client.socket().native_handle(), &byte, 1, 0);
  const int error = got < 0 ? WSAGetLastError() : 0;
  EXPECT_TRUE(got == 0 || error == WSAECONNRESET) << "the connection stayed open: " << got << " " << error;

  helper::UniqueSocket again(WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, 0));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(server.port());
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  EXPECT_EQ(bind(again.get(), reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0) << WSAGetLastError();
  EXPECT_EQ(listen(again.get(), 1), 0) << "a child kept the listener: " << WSAGetLastError();
  DWORD exit_code = 0;
  ASSERT_TRUE(GetExitCodeProcess(child.info.hProcess, &exit_code));
  EXPECT_EQ(exit_code, static_cast<DWORD>(STILL_ACTIVE)) << "the child must still run while we check";
}

}  // namespace
