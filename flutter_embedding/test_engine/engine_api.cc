// The engine's C API as flutter_windows.dll exports it, over the test engine.
// Calls on objects whose engine has shut down are counted and refused.
#include <flutter_messenger.h>
#include <flutter_plugin_registrar.h>
#include <flutter_windows.h>

#include "engine.h"

namespace {

// A null reference or a shut-down engine is counted and yields null, so each caller below does
// nothing then.
TestEngine* LiveEngine(FlutterDesktopMessengerRef messenger) {
  if (messenger == nullptr || messenger->engine == nullptr) {
    CountUseAfterShutDown();
    return nullptr;
  }
  return messenger->engine;
}

// The same check for registrars, counting into the same process-wide total.
TestEngine* LiveEngine(FlutterDesktopPluginRegistrarRef registrar) {
  if (registrar == nullptr || registrar->engine == nullptr) {
    CountUseAfterShutDown();
    return nullptr;
  }
  return registrar->engine;
}

}  // namespace

bool FlutterDesktopMessengerSend(FlutterDesktopMessengerRef messenger,
                                 const char* channel, const uint8_t* message,
                                 const size_t message_size) {
  TestEngine* engine = LiveEngine(messenger);
  // False after shut-down; otherwise the message is recorded with no reply.
  return engine != nullptr &&
         engine->Send(channel, message, message_size, nullptr, nullptr);
}

bool FlutterDesktopMessengerSendWithReply(FlutterDesktopMessengerRef messenger,
                                          const char* channel,
                                          const uint8_t* message,
                                          const size_t message_size,
                                          const FlutterDesktopBinaryReply reply,
                                          void* user_data) {
  TestEngine* engine = LiveEngine(messenger);
  // The reply and its user data are stored until a test answers through ReplyToSent.
  return engine != nullptr &&
         engine->Send(channel, message, message_size, reply, user_data);
}

void FlutterDesktopMessengerSendResponse(
    FlutterDesktopMessengerRef messenger,
    const FlutterDesktopMessageResponseHandle* handle, const uint8_t* data,
    size_t data_length) {
  // The handle is matched against the engine's deliveries; an unknown handle is ignored.
  if (TestEngine* engine = LiveEngine(messenger))
    engine->Respond(handle, data, data_length);
}

void FlutterDesktopMessengerSetCallback(FlutterDesktopMessengerRef messenger,
                                        const char* channel,
                                        FlutterDesktopMessageCallback callback,
                                        void* user_data) {
  // A null callback removes the channel's callback, but only while the engine is live.
  if (TestEngine* engine = LiveEngine(messenger)) {
    engine->SetCallback(channel, callback, user_data);
  }
}

FlutterDesktopMessengerRef FlutterDesktopPluginRegistrarGetMessenger(
    FlutterDesktopPluginRegistrarRef registrar) {
  // After shut-down this returns null and is counted like any other late call.
  TestEngine* engine = LiveEngine(registrar);
  return engine != nullptr ? engine->messenger() : nullptr;
}

void FlutterDesktopPluginRegistrarSetDestructionHandler(
    FlutterDesktopPluginRegistrarRef registrar,
    FlutterDesktopOnPluginRegistrarDestroyed callback) {
  // Handlers already set are ignored.
  if (TestEngine* engine = LiveEngine(registrar))
    engine->AddDestructionHandler(callback);
}

void FlutterDesktopPluginRegistrarRegisterTopLevelWindowProcDelegate(
    FlutterDesktopPluginRegistrarRef registrar,
    FlutterDesktopWindowProcCallback delegate, void* user_data) {
  // Registering a delegate again moves it to the end of the walk.
  if (TestEngine* engine = LiveEngine(registrar))
    engine->RegisterDelegate(delegate, user_data);
}

void FlutterDesktopPluginRegistrarUnregisterTopLevelWindowProcDelegate(
    FlutterDesktopPluginRegistrarRef registrar,
    FlutterDesktopWindowProcCallback delegate) {
  // Removing a delegate that is not registered does nothing.
  if (TestEngine* engine = LiveEngine(registrar))
    engine->UnregisterDelegate(delegate);
}
