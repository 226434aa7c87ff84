// Bridges BinaryMessenger to the engine's FlutterDesktopMessenger functions.
#include "binary_messenger_impl.h"

#include <memory>
#include <utility>

namespace flutter {

namespace {

// Hands an incoming message to the handler that |user_data| points at, with a
// reply callable that answers through the engine.
void ForwardToHandler(FlutterDesktopMessengerRef messenger,
                      const FlutterDesktopMessage* message, void* user_data) {
  const FlutterDesktopMessageResponseHandle* response_handle =
      message->response_handle;
  BinaryReply reply = [messenger, response_handle](const uint8_t* reply_data,
                                                   size_t reply_size) {
    FlutterDesktopMessengerSendResponse(messenger, response_handle, reply_data,
                                        reply_size);
  };
  const auto& handler = *static_cast<BinaryMessageHandler*>(user_data);
  handler(message->message, message->message_size, std::move(reply));
}

// Runs and frees the reply callable that Send allocated for one message.
void ForwardReply(const uint8_t* data, size_t data_size, void* user_data) {
  std::unique_ptr<BinaryReply> reply(static_cast<BinaryReply*>(user_data));
  (*reply)(data, data_size);
}

}  // namespace

BinaryMessengerImpl::BinaryMessengerImpl(
    FlutterDesktopMessengerRef core_messenger)
    : messenger_(core_messenger) {}

void BinaryMessengerImpl::Send(const std::string& channel,
                               const uint8_t* message, size_t message_size,
                               BinaryReply reply) const {
  if (!reply) {
    FlutterDesktopMessengerSend(messenger_, channel.c_str(), message,
                                message_size);
    return;
  }
  auto owned_reply = std::make_unique<BinaryReply>(std::move(reply));
  if (FlutterDesktopMessengerSendWithReply(messenger_, channel.c_str(), message,
                                           message_size, ForwardReply,
                                           owned_reply.get())) {
    // The engine hands it back to ForwardReply, which frees it.
    owned_reply.release();
  }
}

void BinaryMessengerImpl::SetMessageHandler(const std::string& channel,
                                            BinaryMessageHandler handler) {
  if (!handler) {
    FlutterDesktopMessengerSetCallback(messenger_, channel.c_str(), nullptr,
                                       nullptr);
    handlers_.erase(channel);
    return;
  }
  BinaryMessageHandler& stored = handlers_[channel];
  stored = std::move(handler);
  FlutterDesktopMessengerSetCallback(messenger_, channel.c_str(),
                                     ForwardToHandler, &stored);
}

}  // namespace flutter
