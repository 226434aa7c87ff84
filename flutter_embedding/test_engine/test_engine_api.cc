// The test controls that flutter_windows.dll exports beside the engine's C API.
#include "engine.h"
#include "include/test_engine.h"

// The caller owns the result and ends it with TestEngineDestroy; a failed window gives null.
TestEngineRef TestEngineCreate(void) { return TestEngine::Create().release(); }

// No null check: engine must be a live engine returned by TestEngineCreate.
void TestEngineShutDown(TestEngineRef engine) { engine->ShutDown(); }

// The destructor shuts down if needed and detaches the window before it is destroyed.
void TestEngineDestroy(TestEngineRef engine) { delete engine; }

FlutterDesktopPluginRegistrarRef TestEngineGetRegistrar(TestEngineRef engine) {
  // The registrar stays allocated after the engine is destroyed, so a late call through it is
  // counted, not fatal.
  return engine->registrar();
}

HWND TestEngineGetWindow(TestEngineRef engine) { return engine->window(); }

void TestEngineSetApplicationWindowProc(TestEngineRef engine,
                                        TestEngineWindowProc proc,
                                        void* user_data) {
  engine->SetApplicationWindowProc(proc, user_data);
}

size_t TestEngineGetWindowProcDelegateCount(TestEngineRef engine) {
  return engine->delegate_count();
}

size_t TestEngineGetDelegatesLeftAtShutDown(TestEngineRef engine) {
  return engine->delegates_left_at_shut_down();
}

size_t TestEngineGetSentMessageCount(TestEngineRef engine) {
  return engine->sent_count();
}

bool TestEngineGetSentMessage(TestEngineRef engine, size_t index,
                              TestEngineSentMessage* message) {
  return engine->GetSent(index, message);
}

bool TestEngineReplyToSentMessage(TestEngineRef engine, size_t index,
                                  const uint8_t* data, size_t size) {
  return engine->ReplyToSent(index, data, size);
}

bool TestEngineDeliverMessage(TestEngineRef engine, const char* channel,
                              const uint8_t* data, size_t size,
                              size_t* delivery) {
  return engine->Deliver(channel, data, size, delivery);
}

// An unknown delivery index yields 0 rather than an error.
size_t TestEngineGetResponseCount(TestEngineRef engine, size_t delivery) {
  const FlutterDesktopMessageResponseHandle* delivered =
      engine->delivery(delivery);
  return delivered != nullptr ? delivered->responses.size() : 0;
}

bool TestEngineGetResponse(TestEngineRef engine, size_t delivery,
                           size_t response_index, const uint8_t** data,
                           size_t* size) {
  const FlutterDesktopMessageResponseHandle* delivered =
      engine->delivery(delivery);
  // False for an unknown delivery or response index; data and size are then left untouched.
  if (delivered == nullptr || response_index >= delivered->responses.size())
    return false;
  *data = delivered->responses[response_index].data();
  *size = delivered->responses[response_index].size();
  return true;
}

// The count spans every engine in the process, not just this one.
size_t TestEngineGetUseAfterShutDownCount(void) {
  return UseAfterShutDownCount();
}
