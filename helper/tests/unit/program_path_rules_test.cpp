// Which request paths the start route opens: the text rules and the full-path forms.
#include "program_path_rules.h"

#include <gtest/gtest.h>

#include <string>

namespace helper {
namespace {

// One row per path: the text, and whether path_text_is_acceptable should accept it.
struct TextCase {
  std::string path;
  bool acceptable;
};

// Every refused row holds a double quote or a byte below 0x20; spaces, shell punctuation,
// multi-byte UTF-8, an empty path and 0x7F are all accepted.
TEST(ProgramPathRulesTest, QuotesAndControlCharactersMakeAPathUnacceptable) {
  const TextCase cases[] = {
      {"C:\\Program Files\\Tessel\\companion.exe", true},
      {"relative\\companion.exe", true},
      {"", true},  // refused later: it names no file
      {"C:\\caf\xC3\xA9\\\xE4\xB8\xAD\\companion.exe", true},
      {"C:\\odd ' ; & % ^ ! chars\\companion.exe", true},
      {"C:\\dir\\x\" --flag \"y\\..\\companion\\companion.exe", false},
      {"\"C:\\companion.exe\"", false},
      {"C:\\companion.exe\"", false},
      {std::string("C:\\\0hidden", 10), false},
      {"C:\\tab\there.exe", false},
      {"C:\\line\nfeed.exe", false},
      {"C:\\carriage\rreturn.exe", false},
      {"C:\\unit\x1Fseparator.exe", false},
      {"C:\\escape\x1B.exe", false},
      {"C:\\delete\x7F.exe", true},  // not a control character Windows names forbid
  };
  // The path goes into the failure message so that a failing row can be told apart.
  for (const TextCase& c : cases) {
    EXPECT_EQ(path_text_is_acceptable(c.path), c.acceptable) << c.path;
  }
}

// One row per wide path: the text, and whether is_local_drive_path should treat it as local.
struct FullPathCase {
  std::wstring path;
  bool local;
};

TEST(ProgramPathRulesTest, OnlyDriveLetterPathsAreLocal) {
  const FullPathCase cases[] = {
      {L"C:\\Program Files\\Tessel\\companion.exe", true},
      {L"z:\\tmp\\companion.exe", true},
      {L"\\\\?\\C:\\very\\long\\companion.exe", true},
      {L"C:\\", true},
      {L"\\\\server\\share\\companion.exe", false},
      {L"\\\\127.0.0.1\\c$\\companion.exe", false},
      {L"\\\\?\\UNC\\server\\share\\companion.exe", false},
      {L"\\\\?\\unc\\server\\share\\companion.exe", false},
      {L"\\\\.\\pipe\\name", false},
      {L"\\\\?\\pipe\\name", false},
      {L"\\\\.\\NUL", false},
      {L"\\\\.\\CON", false},
      {L"\\\\.\\C:\\companion.exe", false},
      {L"\\\\.\\PhysicalDrive0", false},
      {L"\\\\?\\GLOBALROOT\\Device\\HarddiskVolume1\\companion.exe", false},
      {L"\\\\?\\Volume{01234567-89ab-cdef-0123-456789abcdef}\\companion.exe", false},
      {L"\\\\?\\\\\\?\\C:\\companion.exe", false},
      {L"\\??\\C:\\companion.exe", false},
      {L"1:\\companion.exe", false},
      {L"C:companion.exe", false},
      {L"C:/companion.exe", false},
      {L"\\companion.exe", false},
      {L"", false},
  };
  // Each wide character is narrowed one by one for the message; every row is ASCII, so the printed
  // path matches the row.
  for (const FullPathCase& c : cases) {
    EXPECT_EQ(is_local_drive_path(c.path), c.local) << std::string(c.path.begin(), c.path.end());
  }
}

}  // namespace
}  // namespace helper
