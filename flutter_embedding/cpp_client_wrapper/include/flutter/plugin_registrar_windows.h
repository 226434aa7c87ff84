// The Windows registrar: adds delegates that see the messages of the
// application's top-level window.
#ifndef FLUTTER_EMBEDDING_CPP_CLIENT_WRAPPER_INCLUDE_FLUTTER_PLUGIN_REGISTRAR_WINDOWS_H_
#define FLUTTER_EMBEDDING_CPP_CLIENT_WRAPPER_INCLUDE_FLUTTER_PLUGIN_REGISTRAR_WINDOWS_H_

#include <flutter_windows.h>
#include <windows.h>

#include <functional>
#include <map>
#include <optional>

#include "plugin_registrar.h"

namespace flutter {

// Returns a value to end the walk with that result, or std::nullopt to pass the
// message on to later delegates and the window's own processing.
using WindowProcDelegate = std::function<std::optional<LRESULT>(
    HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam)>;

class PluginRegistrarWindows : public PluginRegistrar {
 public:
  explicit PluginRegistrarWindows(
      FlutterDesktopPluginRegistrarRef core_registrar);
  // Destroys the plug-ins first, while the delegates and messenger still exist.
  ~PluginRegistrarWindows() override;

  // Returns the delegate's identifier; identifiers only grow, and delegates run
  // in ascending identifier order.
  int RegisterTopLevelWindowProcDelegate(WindowProcDelegate delegate);

  void UnregisterTopLevelWindowProcDelegate(int proc_id);

 private:
  // The one engine delegate through which this registrar's delegates are
  // reached.
  static bool OnTopLevelWindowProc(HWND hwnd, UINT message, WPARAM wparam,
                                   LPARAM lparam, void* user_data,
                                   LRESULT* result);

  std::optional<LRESULT> CallTopLevelWindowProcDelegates(HWND hwnd,
                                                         UINT message,
                                                         WPARAM wparam,
                                                         LPARAM lparam);

  std::map<int, WindowProcDelegate> top_level_window_proc_delegates_;
  int next_window_proc_id_ = 1;
};

}  // namespace flutter

#endif  // FLUTTER_EMBEDDING_CPP_CLIENT_WRAPPER_INCLUDE_FLUTTER_PLUGIN_REGISTRAR_WINDOWS_H_
