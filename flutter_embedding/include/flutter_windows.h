// The Windows-specific part of the engine's C API: delegates that see the
// messages of the application's top-level window.
#ifndef FLUTTER_EMBEDDING_INCLUDE_FLUTTER_WINDOWS_H_
#define FLUTTER_EMBEDDING_INCLUDE_FLUTTER_WINDOWS_H_

#include <windows.h>

#include "flutter_export.h"
#include "flutter_messenger.h"
#include "flutter_plugin_registrar.h"

#if defined(__cplusplus)
extern "C" {
#endif

// Sees one message of the top-level window. Returning true ends the walk over
// the delegates and makes |*result| the message's result; false passes the
// message on.
typedef bool (*FlutterDesktopWindowProcCallback)(HWND hwnd, UINT message,
                                                 WPARAM wparam, LPARAM lparam,
                                                 void* user_data,
                                                 LRESULT* result);

// Adds |delegate| after every delegate already registered. A delegate that is
// registered again is moved to the end with its new |user_data|.
FLUTTER_EXPORT void
FlutterDesktopPluginRegistrarRegisterTopLevelWindowProcDelegate(
    FlutterDesktopPluginRegistrarRef registrar,
    FlutterDesktopWindowProcCallback delegate, void* user_data);

// Removes |delegate|; it is not called again.
FLUTTER_EXPORT void
FlutterDesktopPluginRegistrarUnregisterTopLevelWindowProcDelegate(
    FlutterDesktopPluginRegistrarRef registrar,
    FlutterDesktopWindowProcCallback delegate);

#if defined(__cplusplus)
}  // extern "C"
#endif

#endif  // FLUTTER_EMBEDDING_INCLUDE_FLUTTER_WINDOWS_H_
