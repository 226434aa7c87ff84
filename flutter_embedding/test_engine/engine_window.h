// The engine's top-level window and its owner.
#ifndef FLUTTER_EMBEDDING_TEST_ENGINE_ENGINE_WINDOW_H_
#define FLUTTER_EMBEDDING_TEST_ENGINE_ENGINE_WINDOW_H_

#include <windows.h>

struct TestEngine;

// Owns one top-level window whose messages go to TestEngine::HandleMessage
// while the window is attached to its engine.
class EngineWindow {
 public:
  EngineWindow() = default;
  ~EngineWindow();

  EngineWindow(const EngineWindow&) = delete;
  EngineWindow& operator=(const EngineWindow&) = delete;

  // Makes the window for |engine|; false if it cannot be made.
  bool Create(TestEngine* engine);

  // From now on the window's messages get default processing only.
  void Detach();

  HWND get() const { return hwnd_; }

 private:
  HWND hwnd_ = nullptr;
};

#endif  // FLUTTER_EMBEDDING_TEST_ENGINE_ENGINE_WINDOW_H_
