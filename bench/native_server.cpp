// The control server built natively, for benchmarks: ping is the real handler, the
// other routes answer as if idle. Usage: native_server PORT [WORKERS]
// It counts its calls to operator new; on SIGUSR1 it writes "allocations N" to standard
// error, so a benchmark can tell the allocations a load costs.
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <boost/asio/executor_work_guard.hpp>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <thread>
#include <vector>

#include "control_server.h"
#include "ping_handler.h"

namespace {

std::atomic<unsigned long long> allocations{0};

void report_allocations(int) {
  // Only async-signal-safe calls here: format by hand, one write.
  char line[40] = "allocations ";
  char digits[24];
  int count = 0;
  unsigned long long value = allocations.load(std::memory_order_relaxed);
  do {
    digits[count++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  std::size_t at = 12;
  while (count > 0) line[at++] = digits[--count];
  line[at++] = '\n';
  (void)!write(STDERR_FILENO, line, at);
}

void* counted_allocation(std::size_t size) {
  allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* memory = std::malloc(size == 0 ? 1 : size)) return memory;
  throw std::bad_alloc();
}

}  // namespace

void* operator new(std::size_t size) { return counted_allocation(size); }
void* operator new[](std::size_t size) { return counted_allocation(size); }
void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete[](void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }
void operator delete[](void* memory, std::size_t) noexcept { std::free(memory); }

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s PORT [WORKERS]\n", argv[0]);
    return 2;
  }
  const auto port = static_cast<std::uint16_t>(std::atoi(argv[1]));
  unsigned workers = argc > 2 ? static_cast<unsigned>(std::atoi(argv[2])) : std::thread::hardware_concurrency();
  if (workers == 0) workers = 1;
  signal(SIGUSR1, report_allocations);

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
