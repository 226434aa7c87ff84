// The test engine's life cycle, delegate walk, messenger record and deliveries.
#include "engine.h"

#include <algorithm>
#include <atomic>

namespace {

// Every messenger and registrar ever handed out stays allocated until the
// module unloads, so a call made after its engine is gone can be counted, not
// crash.
struct EngineObjects {
  // Held by unique_ptr, so growing the vector moves pointers only and each handed-out object keeps
  // its address.
  std::vector<std::unique_ptr<FlutterDesktopMessenger>> messengers;
  std::vector<std::unique_ptr<FlutterDesktopPluginRegistrar>> registrars;
};

// Built on first use, and kept for the whole process.
EngineObjects& AllEngineObjects() {
  static EngineObjects objects;
  return objects;
}

// Process-wide and never reset, so tests read it before and after and compare the difference.
std::atomic<size_t> use_after_shut_down_count{0};

}  // namespace

void CountUseAfterShutDown() { ++use_after_shut_down_count; }

size_t UseAfterShutDownCount() { return use_after_shut_down_count; }

// The constructor is private, hence new; the engine pointer goes to the window so its messages
// reach HandleMessage.
std::unique_ptr<TestEngine> TestEngine::Create() {
  std::unique_ptr<TestEngine> engine(new TestEngine());
  if (!engine->window_.Create(engine.get())) return nullptr;
  return engine;
}

// The engine keeps raw pointers into the global store and never frees them.
TestEngine::TestEngine() {
  EngineObjects& objects = AllEngineObjects();
  objects.messengers.push_back(std::make_unique<FlutterDesktopMessenger>());
  objects.registrars.push_back(
      std::make_unique<FlutterDesktopPluginRegistrar>());
  messenger_ = objects.messengers.back().get();
  registrar_ = objects.registrars.back().get();
  messenger_->engine = this;
  registrar_->engine = this;
}

// Shut-down first, so handlers run while the window still reaches this engine; Detach then sends
// any later message of the window to DefWindowProcW instead of this engine being destroyed.
TestEngine::~TestEngine() {
  ShutDown();
  window_.Detach();
}

void TestEngine::ShutDown() {
  // A second call does nothing, so handlers run at most once per engine.
  if (shut_down_) return;
  // Plug-ins go first, while the messenger and delegate table still work. A
  // handler may add handlers, so walk by position over the live list.
  for (size_t i = 0; i < destruction_handlers_.size(); ++i) {
    destruction_handlers_[i](registrar_);
  }
  // Counted after the handlers ran, so only delegates they did not unregister count.
  delegates_left_at_shut_down_ = delegates_.size();
  delegates_.clear();
  channel_callbacks_.clear();
  // A null engine marks both objects dead; every later C API call on them is counted and refused.
  messenger_->engine = nullptr;
  registrar_->engine = nullptr;
  shut_down_ = true;
}

void TestEngine::SetApplicationWindowProc(TestEngineWindowProc proc,
                                          void* user_data) {
  application_proc_ = proc;
  application_proc_user_data_ = user_data;
}

void TestEngine::RegisterDelegate(FlutterDesktopWindowProcCallback callback,
                                  void* user_data) {
  // Removing first keeps each callback in the table at most once; re-registering gives it a new,
  // higher number and moves it to the end.
  UnregisterDelegate(callback);
  delegates_.emplace(next_delegate_number_++, Delegate{callback, user_data});
}

void TestEngine::UnregisterDelegate(FlutterDesktopWindowProcCallback callback) {
  // Only the first match is erased, which is the only one since RegisterDelegate keeps callbacks
  // unique.
  for (auto it = delegates_.begin(); it != delegates_.end(); ++it) {
    if (it->second.callback == callback) {
      delegates_.erase(it);
      return;
    }
  }
}

void TestEngine::AddDestructionHandler(
    FlutterDesktopOnPluginRegistrarDestroyed handler) {
  // A duplicate handler is ignored, so each handler runs once at shut-down.
  if (std::find(destruction_handlers_.begin(), destruction_handlers_.end(),
                handler) == destruction_handlers_.end()) {
    destruction_handlers_.push_back(handler);
  }
}

bool TestEngine::Send(const char* channel, const uint8_t* data, size_t size,
                      FlutterDesktopBinaryReply reply, void* user_data) {
  // Channel and bytes are copied; a null reply is recorded too, and the send always succeeds.
  sent_.push_back(SentMessage{channel, std::vector<uint8_t>(data, data + size),
                              reply, user_data});
  return true;
}

void TestEngine::SetCallback(const char* channel,
                             FlutterDesktopMessageCallback callback,
                             void* user_data) {
  // A null callback removes the channel's entry, so later deliveries to it are refused.
  if (callback == nullptr) {
    channel_callbacks_.erase(channel);
  } else {
    channel_callbacks_[channel] = ChannelCallback{callback, user_data};
  }
}

void TestEngine::Respond(const FlutterDesktopMessageResponseHandle* handle,
                         const uint8_t* data, size_t size) {
  // Linear search by address; a handle that matches no delivery is ignored, and each extra
  // response is appended.
  for (auto& delivered : deliveries_) {
    if (delivered.get() == handle) {
      delivered->responses.emplace_back(data, data + size);
      return;
    }
  }
}

bool TestEngine::GetSent(size_t index, TestEngineSentMessage* message) const {
  if (index >= sent_.size()) return false;
  const SentMessage& sent = sent_[index];
  message->channel = sent.channel.c_str();
  message->data = sent.data.data();
  message->size = sent.data.size();
  message->expects_reply = sent.reply != nullptr;
  return true;
}

// Refused after shut-down, for a bad index, or when no reply is pending.
bool TestEngine::ReplyToSent(size_t index, const uint8_t* data, size_t size) {
  if (shut_down_ || index >= sent_.size() || sent_[index].reply == nullptr)
    return false;
  FlutterDesktopBinaryReply reply = sent_[index].reply;
  // Cleared before the call, so a second reply, even from inside the reply callback, is refused.
  sent_[index].reply = nullptr;
  reply(data, size, sent_[index].reply_user_data);
  return true;
}

bool TestEngine::Deliver(const char* channel, const uint8_t* data, size_t size,
                         size_t* delivery) {
  if (shut_down_) return false;
  auto found = channel_callbacks_.find(channel);
  if (found == channel_callbacks_.end()) return false;
  // Copied before the call, since the callback may change channel_callbacks_.
  ChannelCallback target = found->second;
  deliveries_.push_back(
      std::make_unique<FlutterDesktopMessageResponseHandle>());
  *delivery = deliveries_.size() - 1;
  FlutterDesktopMessage message = {};
  message.struct_size = sizeof(message);
  message.channel = channel;
  message.message = data;
  message.message_size = size;
  message.response_handle = deliveries_.back().get();
  target.callback(messenger_, &message, target.user_data);
  return true;
}

const FlutterDesktopMessageResponseHandle* TestEngine::delivery(
    size_t index) const {
  return index < deliveries_.size() ? deliveries_[index].get() : nullptr;
}

LRESULT TestEngine::HandleMessage(HWND hwnd, UINT message, WPARAM wparam,
                                  LPARAM lparam) {
  // Walk by number rather than by iterator: a delegate may register or
  // unregister delegates while it runs.
  uint64_t last_number = 0;
  while (true) {
    // upper_bound gives the smallest number above the last one run; starting from 0 finds the
    // first, as numbers start at 1. A delegate added during the walk gets a higher number and
    // still runs in this walk.
    auto next = delegates_.upper_bound(last_number);
    if (next == delegates_.end()) break;
    last_number = next->first;
    // Copied, since the callback may erase its own entry.
    Delegate delegate = next->second;
    LRESULT result = 0;
    if (delegate.callback(hwnd, message, wparam, lparam, delegate.user_data,
                          &result)) {
      return result;
    }
  }
  // Reached only when no delegate answered.
  if (application_proc_ != nullptr) {
    return application_proc_(hwnd, message, wparam, lparam,
                             application_proc_user_data_);
  }
  return DefWindowProcW(hwnd, message, wparam, lparam);
}
