// Puts the calling thread on a desktop of its own for the length of a test run.
#ifndef FLUTTER_EMBEDDING_TEST_SUPPORT_OWN_DESKTOP_H_
#define FLUTTER_EMBEDDING_TEST_SUPPORT_OWN_DESKTOP_H_

#include <windows.h>

#include <memory>
#include <string>

namespace test_support {

// Windows on the desktop get only the messages sent or broadcast there, so
// other test processes sharing the Wine prefix can neither reach them nor stop
// them from being made (a session begun without a display cannot make windows
// on its own desktop). Child processes join it through STARTUPINFOW::lpDesktop.
class OwnDesktop {
 public:
  // Null if the desktop cannot be made or entered; the thread must have no
  // windows yet.
  static std::unique_ptr<OwnDesktop> Enter();

  // Goes back to the original desktop and closes this one.
  ~OwnDesktop();

  OwnDesktop(const OwnDesktop&) = delete;
  OwnDesktop& operator=(const OwnDesktop&) = delete;

  // The name to put in STARTUPINFOW::lpDesktop.
  const std::wstring& name() const { return name_; }

  // The desktop the calling process is on now, if it is one of ours; else
  // empty.
  static std::wstring CurrentName();

 private:
  OwnDesktop(HDESK desktop, HDESK original, std::wstring name);

  HDESK desktop_;
  HDESK original_;
  std::wstring name_;
};

}  // namespace test_support

#endif  // FLUTTER_EMBEDDING_TEST_SUPPORT_OWN_DESKTOP_H_
