// Test tool: the control server as the service runs it, without the service manager,
// so tests can see what it writes to standard error when it cannot listen.
#include <boost/asio/executor_work_guard.hpp>
#include <thread>

#include "control_server.h"
#include "handler_wiring.h"

int main() {
  boost::asio::io_context io(1);
  auto work = boost::asio::make_work_guard(io);
  std::thread worker([&io] { io.run(); });
  helper::run_control_server(io, helper::make_route_handlers());
  work.reset();
  io.stop();
  worker.join();
  return 0;
}
