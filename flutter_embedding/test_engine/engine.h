// The test engine: one registrar, one messenger and one top-level window, with
// the record of what was sent and delivered.
#ifndef FLUTTER_EMBEDDING_TEST_ENGINE_ENGINE_H_
#define FLUTTER_EMBEDDING_TEST_ENGINE_ENGINE_H_

#include <flutter_messenger.h>
#include <flutter_plugin_registrar.h>
#include <flutter_windows.h>
#include <windows.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine_window.h"
#include "include/test_engine.h"

// The engine-side objects behind the C API's opaque references. They outlive
// their engine (see EngineObjects), so a late call finds a null |engine|
// instead of freed memory.
struct FlutterDesktopMessenger {
  TestEngine* engine = nullptr;
};

struct FlutterDesktopPluginRegistrar {
  TestEngine* engine = nullptr;
};

// One message delivered to a channel callback, and the responses it got.
struct FlutterDesktopMessageResponseHandle {
  std::vector<std::vector<uint8_t>> responses;
};

// Counts a call on an object whose engine is gone.
void CountUseAfterShutDown();
size_t UseAfterShutDownCount();

struct TestEngine {
 public:
  // Null if the window cannot be made.
  static std::unique_ptr<TestEngine> Create();
  ~TestEngine();

  TestEngine(const TestEngine&) = delete;
  TestEngine& operator=(const TestEngine&) = delete;

  void ShutDown();

  HWND window() const { return window_.get(); }
  FlutterDesktopPluginRegistrar* registrar() { return registrar_; }
  FlutterDesktopMessenger* messenger() { return messenger_; }

  void SetApplicationWindowProc(TestEngineWindowProc proc, void* user_data);

  // Window-procedure delegates, walked in ascending registration number.
  void RegisterDelegate(FlutterDesktopWindowProcCallback callback,
                        void* user_data);
  void UnregisterDelegate(FlutterDesktopWindowProcCallback callback);
  size_t delegate_count() const { return delegates_.size(); }
  size_t delegates_left_at_shut_down() const {
    return delegates_left_at_shut_down_;
  }

  void AddDestructionHandler(FlutterDesktopOnPluginRegistrarDestroyed handler);

  // Messenger.
  bool Send(const char* channel, const uint8_t* data, size_t size,
            FlutterDesktopBinaryReply reply, void* user_data);
  void SetCallback(const char* channel, FlutterDesktopMessageCallback callback,
                   void* user_data);
  void Respond(const FlutterDesktopMessageResponseHandle* handle,
               const uint8_t* data, size_t size);

  // Test controls.
  size_t sent_count() const { return sent_.size(); }
  bool GetSent(size_t index, TestEngineSentMessage* message) const;
  bool ReplyToSent(size_t index, const uint8_t* data, size_t size);
  bool Deliver(const char* channel, const uint8_t* data, size_t size,
               size_t* delivery);
  const FlutterDesktopMessageResponseHandle* delivery(size_t index) const;

  // The window procedure's work: delegates, then the application's procedure.
  LRESULT HandleMessage(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);

 private:
  struct Delegate {
    FlutterDesktopWindowProcCallback callback;
    void* user_data;
  };
  struct ChannelCallback {
    FlutterDesktopMessageCallback callback;
    void* user_data;
  };
  struct SentMessage {
    std::string channel;
    std::vector<uint8_t> data;
    FlutterDesktopBinaryReply reply;
    void* reply_user_data;
  };

  TestEngine();

  EngineWindow window_;
  FlutterDesktopMessenger* messenger_;
  FlutterDesktopPluginRegistrar* registrar_;
  bool shut_down_ = false;

  TestEngineWindowProc application_proc_ = nullptr;
  void* application_proc_user_data_ = nullptr;

  std::map<uint64_t, Delegate> delegates_;
  uint64_t next_delegate_number_ = 1;
  size_t delegates_left_at_shut_down_ = 0;

  std::vector<FlutterDesktopOnPluginRegistrarDestroyed> destruction_handlers_;
  std::map<std::string, ChannelCallback> channel_callbacks_;
  std::vector<SentMessage> sent_;
  std::vector<std::unique_ptr<FlutterDesktopMessageResponseHandle>> deliveries_;
};

#endif  // FLUTTER_EMBEDDING_TEST_ENGINE_ENGINE_H_
