/*
 * Runs the service body on a thread pool. service_main starts one io_context worker per reported
 * processor and holds a work guard so the workers keep waiting. It then calls run_service, which
 * registers the control handler, reports running and hands the context to the control server.
 * After run_service returns, the guard is released, the context stopped and each worker joined
 * before service_main returns.
 */
#include "service_main.h"

#include <boost/asio/executor_work_guard.hpp>
#include <string>
#include <thread>
#include <vector>

#include "control_handler.h"
#include "control_server.h"
#include "handler_wiring.h"
#include "service_name.h"
#include "wide_text.h"

namespace helper {
namespace {

unsigned worker_count() {
  const unsigned processors = std::thread::hardware_concurrency();
  // hardware_concurrency returns 0 when the count is unknown, so at least one worker is started.
  return processors == 0 ? 1 : processors;
}

}  // namespace

void WINAPI service_main(DWORD argument_count, LPWSTR* arguments) {
  // Start parameters are copied as the system hands them over and otherwise ignored.
  std::vector<std::wstring> parameters(arguments, arguments + argument_count);

  const unsigned workers = worker_count();
  // The worker count is also given to the context as its concurrency hint.
  boost::asio::io_context io(static_cast<int>(workers));
  // Without the guard, run() on an io_context with no queued work would return at once and the
  // workers would exit.
  auto work = boost::asio::make_work_guard(io);
  std::vector<std::thread> threads;
  try {
    for (unsigned i = 0; i < workers; ++i) threads.emplace_back([&io] { io.run(); });
  } catch (const std::system_error&) {
    // The run time cannot be built: nothing is reported.
    work.reset();
    // Threads started before the failure are stopped and joined, because destroying a joinable
    // std::thread terminates the program.
    io.stop();
    for (auto& thread : threads) thread.join();
    return;
  }

  run_service(io);

  work.reset();
  io.stop();
  for (auto& thread : threads) thread.join();
}

void run_service(boost::asio::io_context& workers) {
  const std::wstring name = widen(SERVICE_NAME);
  SERVICE_STATUS_HANDLE status_handle = RegisterServiceCtrlHandlerExW(name.c_str(), control_handler, nullptr);
  // If registration fails, no status is reported; service_main then tears the workers down.
  if (status_handle == nullptr) return;

  SERVICE_STATUS status{};
  status.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
  status.dwCurrentState = SERVICE_RUNNING;
  status.dwControlsAccepted = SERVICE_ACCEPT_STOP;
  // Running is reported once, with only Stop accepted; if the report fails, the control server is
  // not started.
  if (!SetServiceStatus(status_handle, &status)) return;

  run_control_server(workers, make_route_handlers());
}

}  // namespace helper
