#include "server_context.h"

#include <exception>

namespace helper {
namespace {

constexpr std::uint16_t INTERNAL_ERROR = 500;

Reply failure_reply(std::exception_ptr failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const std::exception& error) {
    return text_reply(INTERNAL_ERROR, error.what());
  } catch (...) {
    return text_reply(INTERNAL_ERROR, "unknown error");
  }
}

}  // namespace

void ServerContext::run_blocking(asio::any_io_executor connection, std::function<Reply()> handler,
                                 std::function<void(Reply)> done) {
  auto deliver = [connection](std::function<void(Reply)>& done, Reply reply) {
    asio::post(connection, [reply = std::move(reply), done = std::move(done)]() mutable { done(std::move(reply)); });
  };
  // `done` is shared so that it survives a task the pool could not take.
  auto shared_done = std::make_shared<std::function<void(Reply)>>(std::move(done));
  bool queued = false;
  try {
    queued = blocking_pool->post([deliver, handler = std::move(handler), shared_done]() mutable {
      Reply reply;
      try {
        reply = handler();
      } catch (...) {
        reply = failure_reply(std::current_exception());
      }
      deliver(*shared_done, std::move(reply));
    });
  } catch (...) {
    // Queueing itself failed (no memory): answered below like a thread that cannot start.
  }
  if (!queued) deliver(*shared_done, text_reply(INTERNAL_ERROR, "no thread could be started for the request"));
}

}  // namespace helper
