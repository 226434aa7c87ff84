// The control server built natively, for benchmarks: ping is the real handler, the
// other routes answer as if idle. Usage: native_server PORT [WORKERS]
#include <boost/asio/executor_work_guard.hpp>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "control_server.h"
#include "ping_handler.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s PORT [WORKERS]\n", argv[0]);
    return 2;
  }
  const auto port = static_cast<std::uint16_t>(std::atoi(argv[1]));
  unsigned workers = argc > 2 ? static_cast<unsigned>(std::atoi(argv[2])) : std::thread::hardware_concurrency();
  if (workers == 0) workers = 1;

  boost::asio::io_context io(static_cast<int>(workers));
  auto work = boost::asio::make_work_guard(io);
  helper::RouteHandlers handlers{
      .ping = {helper::handle_ping},
      .start = {[](helper::StartParams) { return helper::text_reply(200, ""); }, true},
      .stop = {[] { return helper::text_reply(200, ""); }, true},
      .logs = {[] { return helper::Reply{200, "text/plain", std::string()}; }},
  };
  helper::ControlServer server(io, std::move(handlers));
  if (auto error = server.open("127.0.0.1", port)) {
    std::fprintf(stderr, "cannot listen on %u: error %u\n", port, error->code);
    return 1;
  }
  std::vector<std::thread> threads;
  for (unsigned i = 0; i < workers; ++i) threads.emplace_back([&io] { io.run(); });
  server.run();
  return 0;
}
