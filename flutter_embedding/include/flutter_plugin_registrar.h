// The engine's plug-in registrar: what a plug-in gets to reach its engine.
#ifndef FLUTTER_EMBEDDING_INCLUDE_FLUTTER_PLUGIN_REGISTRAR_H_
#define FLUTTER_EMBEDDING_INCLUDE_FLUTTER_PLUGIN_REGISTRAR_H_

#include "flutter_export.h"
#include "flutter_messenger.h"

#if defined(__cplusplus)
extern "C" {
#endif

// Opaque reference to an engine's plug-in registrar.
typedef struct FlutterDesktopPluginRegistrar* FlutterDesktopPluginRegistrarRef;

// Called when the engine destroys a registrar, before its messenger goes away.
typedef void (*FlutterDesktopOnPluginRegistrarDestroyed)(
    FlutterDesktopPluginRegistrarRef);

// Returns the messenger of the registrar's engine.
FLUTTER_EXPORT FlutterDesktopMessengerRef
FlutterDesktopPluginRegistrarGetMessenger(
    FlutterDesktopPluginRegistrarRef registrar);

// Adds |callback| to those run when the registrar is destroyed. Each distinct
// callback is kept once, so every module's wrapper gets its own notice.
FLUTTER_EXPORT void FlutterDesktopPluginRegistrarSetDestructionHandler(
    FlutterDesktopPluginRegistrarRef registrar,
    FlutterDesktopOnPluginRegistrarDestroyed callback);

#if defined(__cplusplus)
}  // extern "C"
#endif

#endif  // FLUTTER_EMBEDDING_INCLUDE_FLUTTER_PLUGIN_REGISTRAR_H_
