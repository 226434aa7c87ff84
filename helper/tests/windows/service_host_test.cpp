// The service host's pieces that can be called directly: the control handler's answers
// and the error line of a console start.
#include <windows.h>

#include <gtest/gtest.h>

#include "control_handler.h"
#include "error_line.h"
#include "os_error.h"

namespace helper {
namespace {

TEST(ControlHandler, InterrogateIsAnsweredAndEveryOtherCodeButStopIsNotImplemented) {
  // control_handler is called directly with null context. Only SERVICE_CONTROL_INTERROGATE answers
  // NO_ERROR, and the list checks the named control codes plus 0, several other numbers and the
  // largest DWORD; SERVICE_CONTROL_STOP is not among them.
  EXPECT_EQ(control_handler(SERVICE_CONTROL_INTERROGATE, 0, nullptr, nullptr), static_cast<DWORD>(NO_ERROR));
  const DWORD others[] = {SERVICE_CONTROL_PAUSE,        SERVICE_CONTROL_CONTINUE,
                          SERVICE_CONTROL_SHUTDOWN,     SERVICE_CONTROL_PARAMCHANGE,
                          SERVICE_CONTROL_NETBINDADD,   SERVICE_CONTROL_NETBINDREMOVE,
                          SERVICE_CONTROL_NETBINDENABLE, SERVICE_CONTROL_NETBINDDISABLE,
                          SERVICE_CONTROL_DEVICEEVENT,  SERVICE_CONTROL_HARDWAREPROFILECHANGE,
                          SERVICE_CONTROL_POWEREVENT,   SERVICE_CONTROL_SESSIONCHANGE,
                          SERVICE_CONTROL_PRESHUTDOWN,  SERVICE_CONTROL_TIMECHANGE,
                          SERVICE_CONTROL_TRIGGEREVENT, 0,
                          128,                          200,
                          255,                          0xFFFFFFFF};
  for (DWORD code : others) {
    EXPECT_EQ(control_handler(code, 0, nullptr, nullptr), static_cast<DWORD>(ERROR_CALL_NOT_IMPLEMENTED)) << code;
  }
}

TEST(ErrorLine, NamesTheCallTheCodeItsCategoryAndTheQuotedSystemText) {
  struct Case {
    DWORD code;
    const char* category;
  };
  // Each code is paired with the category name the line must show for it.
  for (const Case& c : {Case{1063, "Uncategorized"}, Case{5, "PermissionDenied"}, Case{87, "InvalidInput"},
                        Case{2, "NotFound"}}) {
    const std::string line = windows_call_error_line("StartServiceCtrlDispatcherW", c.code);
    const std::string expected_start = "Error: failed Windows call StartServiceCtrlDispatcherW: code " +
                                       std::to_string(c.code) + ", category " + c.category + ", message \"";
    EXPECT_EQ(line.rfind(expected_start, 0), 0u) << line;
    // Leaves room for the closing quote and line feed, so the substr calls below stay in range.
    ASSERT_GE(line.size(), expected_start.size() + 2);
    EXPECT_EQ(line.substr(line.size() - 2), "\"\n");
    // The quoted text is the system's own message in this prefix, trailing white space removed.
    const std::string quoted = line.substr(expected_start.size(), line.size() - expected_start.size() - 2);
    EXPECT_EQ(quoted, system_message(c.code));
    EXPECT_FALSE(quoted.empty());
    // A line feed may appear only at the very end, and no carriage return from the system's text
    // may remain.
    EXPECT_EQ(line.find('\n'), line.size() - 1) << "one line only";
    EXPECT_EQ(line.find('\r'), std::string::npos);
  }
}

TEST(ErrorLine, CodeWithoutSystemTextGetsTheFallbackForm) {
  const DWORD code = 0x2FFFFFFF;  // no message table holds this
  const std::string line = windows_call_error_line("X", code);
  const std::string prefix = "Error: failed Windows call X: code " + std::to_string(code) +
                             ", category Uncategorized, message \"OS Error " + std::to_string(code) +
                             " (FormatMessageW() returned error ";
  // Only the start of the fallback text and its closing parenthesis, quote and line feed are
  // checked, so the error FormatMessageW itself returned may be any value.
  EXPECT_EQ(line.rfind(prefix, 0), 0u) << line;
  EXPECT_EQ(line.substr(line.size() - 3), ")\"\n");
}

TEST(OsErrorText, AppendsTheCodeInParentheses) {
  // The suffix follows system_message directly, with one space before the parenthesis.
  EXPECT_EQ(os_error_text(2), system_message(2) + " (os error 2)");
  EXPECT_EQ(os_error_text(10048), system_message(10048) + " (os error 10048)");
}

}  // namespace
}  // namespace helper
