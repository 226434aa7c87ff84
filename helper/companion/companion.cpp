// Test companion: its single argument, "<mode>" or "<mode>:<payload>", chooses what it
// does, so that tests can drive every behaviour of the service that launches it.
//
//   sleep                 sleep until killed
//   exit:<code>           exit at once with that code
//   probe-sockets:<h,...> print to stdout the listed handle values that are sockets here
#include <winsock2.h>
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

std::string narrow(const wchar_t* text) {
  int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  std::string out(size > 0 ? size - 1 : 0, '\0');
  if (size > 1) WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), size, nullptr, nullptr);
  return out;
}

bool is_socket(SOCKET candidate) {
  int type = 0;
  int length = sizeof(type);
  return getsockopt(candidate, SOL_SOCKET, SO_TYPE, reinterpret_cast<char*>(&type), &length) == 0;
}

int probe_sockets(const std::string& list) {
  WSADATA data;
  WSAStartup(MAKEWORD(2, 2), &data);
  std::size_t at = 0;
  while (at < list.size()) {
    std::size_t comma = list.find(',', at);
    if (comma == std::string::npos) comma = list.size();
    std::string value = list.substr(at, comma - at);
    auto handle = static_cast<SOCKET>(std::strtoull(value.c_str(), nullptr, 0));
    if (is_socket(handle)) std::printf("%s\n", value.c_str());
    at = comma + 1;
  }
  std::fflush(stdout);
  return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  std::string command = argc > 1 ? narrow(argv[1]) : std::string();
  std::size_t colon = command.find(':');
  std::string mode = command.substr(0, colon);
  std::string payload = colon == std::string::npos ? std::string() : command.substr(colon + 1);

  if (mode == "sleep") {
    Sleep(INFINITE);
    return 0;
  }
  if (mode == "exit") return std::atoi(payload.c_str());
  if (mode == "probe-sockets") return probe_sockets(payload);

  std::fprintf(stderr, "companion: unknown mode '%s'\n", mode.c_str());
  return 2;
}
