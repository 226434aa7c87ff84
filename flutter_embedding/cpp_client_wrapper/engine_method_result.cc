// Sends the one reply of an incoming method call.
#include "include/flutter/engine_method_result.h"

namespace flutter {
namespace internal {

ReplyManager::ReplyManager(BinaryReply reply_handler)
    : reply_handler_(std::move(reply_handler)) {}

ReplyManager::~ReplyManager() {
  if (reply_handler_) SendResponseData(nullptr);
}

void ReplyManager::SendResponseData(const std::vector<uint8_t>* data) {
  if (!reply_handler_) return;
  // Take the handler first: whatever it does, no second reply can follow.
  BinaryReply reply = std::move(reply_handler_);
  reply_handler_ = nullptr;
  if (data) {
    reply(data->data(), data->size());
  } else {
    reply(nullptr, 0);
  }
}

}  // namespace internal
}  // namespace flutter
