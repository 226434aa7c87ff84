// The window class of engine windows and their window procedure.
#include "engine_window.h"

#include "engine.h"

namespace {

constexpr wchar_t kWindowClassName[] = L"FlutterTestEngineWindow";
constexpr wchar_t kWindowTitle[] = L"Flutter test engine";
constexpr int kWindowWidth = 320;
constexpr int kWindowHeight = 240;

HINSTANCE ThisModule() {
  HMODULE module = nullptr;
  GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                         GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                     reinterpret_cast<LPCWSTR>(&ThisModule), &module);
  return module;
}

LRESULT CALLBACK EngineWindowProc(HWND hwnd, UINT message, WPARAM wparam,
                                  LPARAM lparam) {
  if (message == WM_NCCREATE) {
    auto* create = reinterpret_cast<CREATESTRUCTW*>(lparam);
    SetWindowLongPtrW(hwnd, GWLP_USERDATA,
                      reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  auto* engine =
      reinterpret_cast<TestEngine*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (engine == nullptr) return DefWindowProcW(hwnd, message, wparam, lparam);
  return engine->HandleMessage(hwnd, message, wparam, lparam);
}

// Registered once per process; the class stays until the module unloads.
bool RegisterWindowClassOnce() {
  static const bool registered = [] {
    WNDCLASSEXW window_class = {};
    window_class.cbSize = sizeof(window_class);
    window_class.lpfnWndProc = EngineWindowProc;
    window_class.hInstance = ThisModule();
    window_class.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    window_class.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    window_class.lpszClassName = kWindowClassName;
    return RegisterClassExW(&window_class) != 0;
  }();
  return registered;
}

}  // namespace

EngineWindow::~EngineWindow() {
  if (hwnd_ == nullptr) return;
  Detach();
  DestroyWindow(hwnd_);
}

bool EngineWindow::Create(TestEngine* engine) {
  if (!RegisterWindowClassOnce()) return false;
  hwnd_ =
      CreateWindowExW(0, kWindowClassName, kWindowTitle, WS_OVERLAPPEDWINDOW,
                      CW_USEDEFAULT, CW_USEDEFAULT, kWindowWidth, kWindowHeight,
                      nullptr, nullptr, ThisModule(), engine);
  // Left hidden: a hidden top-level window still gets every sent and broadcast
  // message, and with no window manager on the test display Wine waits seconds
  // for a shown window to go away.
  return hwnd_ != nullptr;
}

void EngineWindow::Detach() {
  if (hwnd_ != nullptr) SetWindowLongPtrW(hwnd_, GWLP_USERDATA, 0);
}
