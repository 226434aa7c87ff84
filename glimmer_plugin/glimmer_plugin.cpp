// Registration, method dispatch and the taskbar-recreated relay of the glimmer
// plug-in.
#include "glimmer_plugin.h"

#include <flutter/standard_method_codec.h>

#include <string>
#include <utility>

#include "platform_version.h"

namespace glimmer {

// It sits at namespace scope so that the window-procedure relay of any plug-in object can reach
// it. Each registration replaces it, which destroys the previous channel.
std::unique_ptr<flutter::MethodChannel<flutter::EncodableValue>> channel;

namespace {

constexpr char kChannelName[] = "glimmer";
constexpr char kGetPlatformVersionMethod[] = "getPlatformVersion";
constexpr char kTaskbarCreatedMethod[] = "taskbarCreated";
constexpr wchar_t kTaskbarCreatedMessage[] = L"TaskbarCreated";

// The plug-in object whose registration put the current channel into |channel|.
// When that object goes, its messenger is about to go too, so it empties the
// slot and no relay can send on a messenger that no longer exists.
const GlimmerPlugin* channel_owner = nullptr;

}  // namespace

void GlimmerPlugin::RegisterWithRegistrar(
    flutter::PluginRegistrarWindows* registrar) {
  const flutter::StandardMethodCodec& codec =
      flutter::StandardMethodCodec::GetInstance();
  auto new_channel =
      std::make_unique<flutter::MethodChannel<flutter::EncodableValue>>(
          registrar->messenger(), kChannelName, &codec);
  // The earlier registration's channel and its handler go here. Older plug-in objects relay on
  // this newest channel from now on.
  channel = std::move(new_channel);

  auto plugin = std::make_unique<GlimmerPlugin>(registrar);
  // Recorded so that only this object's destructor empties the slot. A later registration
  // overwrites it.
  channel_owner = plugin.get();

  // Captured as a raw pointer because the unique_ptr is moved into the registrar at the end.
  GlimmerPlugin* plugin_pointer = plugin.get();
  channel->SetMethodCallHandler(
      [plugin_pointer](
          const flutter::MethodCall<flutter::EncodableValue>& call,
          std::unique_ptr<flutter::MethodResult<flutter::EncodableValue>>
              result) {
        plugin_pointer->HandleMethodCall(call, std::move(result));
      });

  registrar->AddPlugin(std::move(plugin));
}

GlimmerPlugin::GlimmerPlugin(flutter::PluginRegistrarWindows* registrar)
    : registrar_(registrar) {
  // The taskbar's broadcast is identified by this registered message; the same string gives the
  // same value in every process.
  taskbar_created_message_ = RegisterWindowMessageW(kTaskbarCreatedMessage);
  window_proc_id_ = registrar_->RegisterTopLevelWindowProcDelegate(
      [this](HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
        // The delegate captures this, so the destructor must unregister it before the object goes
        // away.
        return HandleWindowProc(hwnd, message, wparam, lparam);
      });
}

GlimmerPlugin::~GlimmerPlugin() {
  registrar_->UnregisterTopLevelWindowProcDelegate(window_proc_id_);
  // An older object's destructor leaves a newer registration's channel in place.
  if (channel_owner == this) {
    channel.reset();
    channel_owner = nullptr;
  }
}

void GlimmerPlugin::HandleMethodCall(
    const flutter::MethodCall<flutter::EncodableValue>& call,
    std::unique_ptr<flutter::MethodResult<flutter::EncodableValue>> result) {
  if (call.method_name() == kGetPlatformVersionMethod) {
    result->Success(flutter::EncodableValue(PlatformVersionText()));
  } else {
    result->NotImplemented();
  }
}

std::optional<LRESULT> GlimmerPlugin::HandleWindowProc(HWND hwnd, UINT message,
                                                       WPARAM wparam,
                                                       LPARAM lparam) {
  // Any live object that sees the message relays on the current channel, not necessarily its own,
  // so with two engines one broadcast sends two calls. An empty slot means nothing is sent.
  if (message == taskbar_created_message_ && channel) {
    channel->InvokeMethod(kTaskbarCreatedMethod,
                          std::make_unique<flutter::EncodableValue>());
  }
  // Returning nullopt leaves the message to the other delegates and to the window's own handling.
  return std::nullopt;
}

}  // namespace glimmer
