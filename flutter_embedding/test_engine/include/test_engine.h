// Controls that the test engine in flutter_windows.dll offers to tests, beside
// the engine's C API: make and end engines, look at what they sent, and deliver
// messages to them as Dart would.
#ifndef FLUTTER_EMBEDDING_TEST_ENGINE_INCLUDE_TEST_ENGINE_H_
#define FLUTTER_EMBEDDING_TEST_ENGINE_INCLUDE_TEST_ENGINE_H_

#include <flutter_export.h>
#include <flutter_messenger.h>
#include <flutter_plugin_registrar.h>
#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>
#include <windows.h>

#if defined(__cplusplus)
extern "C" {
#endif

// One engine: its registrar, its messenger and a real top-level window.
typedef struct TestEngine* TestEngineRef;

// Stands for the application's own window procedure: it gets every message of
// the engine's window that no delegate answered.
typedef LRESULT (*TestEngineWindowProc)(HWND hwnd, UINT message, WPARAM wparam,
                                        LPARAM lparam, void* user_data);

// One message the engine was asked to send towards Dart. The pointers stay
// valid until the engine is destroyed.
typedef struct {
  const char* channel;
  const uint8_t* data;
  size_t size;
  // True when the sender asked for a reply.
  bool expects_reply;
} TestEngineSentMessage;

// Makes an engine with its window, on the calling thread, which must run the
// window's messages. Returns null if the window cannot be made (no display).
FLUTTER_EXPORT TestEngineRef TestEngineCreate(void);

// Shuts the engine down as Flutter does: the registrar's destruction handlers
// run, then the delegate table, the messenger and the registrar go away. The
// window and the record of sent messages stay until TestEngineDestroy.
FLUTTER_EXPORT void TestEngineShutDown(TestEngineRef engine);

// Shuts down if needed, then destroys the window and the engine.
FLUTTER_EXPORT void TestEngineDestroy(TestEngineRef engine);

FLUTTER_EXPORT FlutterDesktopPluginRegistrarRef
TestEngineGetRegistrar(TestEngineRef engine);
FLUTTER_EXPORT HWND TestEngineGetWindow(TestEngineRef engine);

// Null |proc| restores DefWindowProcW.
FLUTTER_EXPORT void TestEngineSetApplicationWindowProc(
    TestEngineRef engine, TestEngineWindowProc proc, void* user_data);

// Delegates registered now, and those still registered when the registrar's
// destruction handlers had run during shut-down.
FLUTTER_EXPORT size_t
TestEngineGetWindowProcDelegateCount(TestEngineRef engine);
FLUTTER_EXPORT size_t
TestEngineGetDelegatesLeftAtShutDown(TestEngineRef engine);

// Messages sent through the engine's messenger, oldest first.
FLUTTER_EXPORT size_t TestEngineGetSentMessageCount(TestEngineRef engine);
FLUTTER_EXPORT bool TestEngineGetSentMessage(TestEngineRef engine, size_t index,
                                             TestEngineSentMessage* message);

// Answers a sent message that expects a reply, as Dart would. Returns false if
// it expects none or was answered already.
FLUTTER_EXPORT bool TestEngineReplyToSentMessage(TestEngineRef engine,
                                                 size_t index,
                                                 const uint8_t* data,
                                                 size_t size);

// Delivers a message from Dart to the callback on |channel|. Returns false, and
// delivers nothing, if the channel has no callback or the engine is shut down;
// otherwise |*delivery| names the delivery for the calls below.
FLUTTER_EXPORT bool TestEngineDeliverMessage(TestEngineRef engine,
                                             const char* channel,
                                             const uint8_t* data, size_t size,
                                             size_t* delivery);

// How many responses a delivery received (one is right), and each of them.
FLUTTER_EXPORT size_t TestEngineGetResponseCount(TestEngineRef engine,
                                                 size_t delivery);
FLUTTER_EXPORT bool TestEngineGetResponse(TestEngineRef engine, size_t delivery,
                                          size_t response_index,
                                          const uint8_t** data, size_t* size);

// Process-wide count of calls made on a messenger or registrar after its engine
// shut down. Such calls are refused; any of them is a fault of the caller.
FLUTTER_EXPORT size_t TestEngineGetUseAfterShutDownCount(void);

#if defined(__cplusplus)
}  // extern "C"
#endif

#endif  // FLUTTER_EMBEDDING_TEST_ENGINE_INCLUDE_TEST_ENGINE_H_
