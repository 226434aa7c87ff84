// The glimmer plug-in: the "glimmer" method channel, the taskbar-recreated
// relay and the platform version answer.
#ifndef FLUTTER_PLUGIN_GLIMMER_PLUGIN_H_
#define FLUTTER_PLUGIN_GLIMMER_PLUGIN_H_

#include <flutter/encodable_value.h>
#include <flutter/method_channel.h>
#include <flutter/plugin_registrar_windows.h>
#include <windows.h>

#include <cstdint>
#include <memory>
#include <optional>

namespace glimmer {

// The channel of the most recent registration, shared by every plug-in object
// of the library; empty until the first registration and again once the plug-in
// object of that registration is destroyed.
extern std::unique_ptr<flutter::MethodChannel<flutter::EncodableValue>> channel;

class GlimmerPlugin : public flutter::Plugin {
 public:
  static void RegisterWithRegistrar(flutter::PluginRegistrarWindows* registrar);

  // Registers the "TaskbarCreated" message and the window-procedure delegate.
  explicit GlimmerPlugin(flutter::PluginRegistrarWindows* registrar);

  virtual ~GlimmerPlugin();

  GlimmerPlugin(const GlimmerPlugin&) = delete;
  GlimmerPlugin& operator=(const GlimmerPlugin&) = delete;

  // Answers "getPlatformVersion"; every other method is not implemented.
  void HandleMethodCall(
      const flutter::MethodCall<flutter::EncodableValue>& call,
      std::unique_ptr<flutter::MethodResult<flutter::EncodableValue>> result);

 private:
  // Relays "TaskbarCreated" as "taskbarCreated"; never answers a message.
  std::optional<LRESULT> HandleWindowProc(HWND hwnd, UINT message,
                                          WPARAM wparam, LPARAM lparam);

  int32_t window_proc_id_ = -1;
  UINT taskbar_created_message_ = 0;
  flutter::PluginRegistrarWindows* registrar_;
};

}  // namespace glimmer

#endif  // FLUTTER_PLUGIN_GLIMMER_PLUGIN_H_
