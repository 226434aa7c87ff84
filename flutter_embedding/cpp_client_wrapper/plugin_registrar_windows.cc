// Top-level window-procedure delegates of the Windows registrar, reached
// through one engine delegate per registrar.
#include "include/flutter/plugin_registrar_windows.h"

#include <utility>

namespace flutter {

PluginRegistrarWindows::PluginRegistrarWindows(
    FlutterDesktopPluginRegistrarRef core_registrar)
    : PluginRegistrar(core_registrar) {}

PluginRegistrarWindows::~PluginRegistrarWindows() {
  // Plug-ins unregister their delegates as they go, so they must go while the
  // delegate table is still here.
  ClearPlugins();
}

int PluginRegistrarWindows::RegisterTopLevelWindowProcDelegate(
    WindowProcDelegate delegate) {
  if (top_level_window_proc_delegates_.empty()) {
    FlutterDesktopPluginRegistrarRegisterTopLevelWindowProcDelegate(
        registrar(), OnTopLevelWindowProc, this);
  }
  int proc_id = next_window_proc_id_++;
  top_level_window_proc_delegates_.emplace(proc_id, std::move(delegate));
  return proc_id;
}

void PluginRegistrarWindows::UnregisterTopLevelWindowProcDelegate(int proc_id) {
  if (top_level_window_proc_delegates_.erase(proc_id) == 0) return;
  if (top_level_window_proc_delegates_.empty()) {
    FlutterDesktopPluginRegistrarUnregisterTopLevelWindowProcDelegate(
        registrar(), OnTopLevelWindowProc);
  }
}

bool PluginRegistrarWindows::OnTopLevelWindowProc(HWND hwnd, UINT message,
                                                  WPARAM wparam, LPARAM lparam,
                                                  void* user_data,
                                                  LRESULT* result) {
  auto* registrar = static_cast<PluginRegistrarWindows*>(user_data);
  std::optional<LRESULT> delegate_result =
      registrar->CallTopLevelWindowProcDelegates(hwnd, message, wparam, lparam);
  if (!delegate_result) return false;
  *result = *delegate_result;
  return true;
}

std::optional<LRESULT> PluginRegistrarWindows::CallTopLevelWindowProcDelegates(
    HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  // Walk by identifier rather than by iterator: a delegate may register or
  // unregister delegates, itself included, while it runs.
  int last_id = 0;
  while (true) {
    auto next = top_level_window_proc_delegates_.upper_bound(last_id);
    if (next == top_level_window_proc_delegates_.end()) return std::nullopt;
    last_id = next->first;
    WindowProcDelegate delegate = next->second;
    std::optional<LRESULT> result = delegate(hwnd, message, wparam, lparam);
    if (result) return result;
  }
}

}  // namespace flutter
