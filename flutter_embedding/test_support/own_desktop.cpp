// A private desktop for a test process.
#include "own_desktop.h"

#include <utility>

namespace test_support {

namespace {

// The prefix links Enter and CurrentName: a desktop name counts as ours only when it starts with
// this text.
constexpr wchar_t kDesktopNamePrefix[] = L"flutter-test-";

}  // namespace

std::unique_ptr<OwnDesktop> OwnDesktop::Enter() {
  // One desktop per process, so concurrent test processes never share a name; process 4242 gets
  // "flutter-test-4242".
  std::wstring name =
      kDesktopNamePrefix + std::to_wstring(GetCurrentProcessId());
  // Saved before the switch so that the destructor can put the thread back where it was.
  HDESK original = GetThreadDesktop(GetCurrentThreadId());
  HDESK desktop =
      CreateDesktopW(name.c_str(), nullptr, nullptr, 0, GENERIC_ALL, nullptr);
  if (desktop == nullptr) return nullptr;
  // The switch fails once the thread owns windows or hooks; the new desktop is closed then, so no
  // handle is left open.
  if (!SetThreadDesktop(desktop)) {
    CloseDesktop(desktop);
    return nullptr;
  }
  return std::unique_ptr<OwnDesktop>(
      new OwnDesktop(desktop, original, std::move(name)));
}

OwnDesktop::OwnDesktop(HDESK desktop, HDESK original, std::wstring name)
    : desktop_(desktop), original_(original), name_(std::move(name)) {}

OwnDesktop::~OwnDesktop() {
  // Both may fail while windows of this thread remain; the process end cleans
  // up.
  SetThreadDesktop(original_);
  CloseDesktop(desktop_);
}

std::wstring OwnDesktop::CurrentName() {
  wchar_t name[MAX_PATH] = {};
  DWORD needed = 0;
  if (!GetUserObjectInformationW(GetThreadDesktop(GetCurrentThreadId()),
                                 UOI_NAME, name, sizeof(name), &needed)) {
    return std::wstring();
  }
  std::wstring current = name;
  // rfind at position 0 matches only at the start, so "flutter-test-7" is returned while "Default"
  // gives an empty string.
  return current.rfind(kDesktopNamePrefix, 0) == 0 ? current : std::wstring();
}

}  // namespace test_support
