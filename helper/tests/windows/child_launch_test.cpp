// launch_child against the real companion: the words the child receives, its folder,
// environment and standard handles, and the failures.
#include "child_launch.h"

#include <gtest/gtest.h>

#include "job_test_support.h"
#include "windows_probes.h"
#include "os_error.h"
#include "wide_text.h"

namespace helper {
namespace {

using namespace testing_support;

class HostileArgumentTest : public testing::TestWithParam<std::string> {};

// Each argument goes through the launch and is read back from the companion's own parse of its
// command line, so spaces, tabs, quotes and backslash runs must survive unchanged, and the line
// must start with the path in quotes and a space.
TEST_P(HostileArgumentTest, TheChildSplitsItsCommandLineIntoThePathAndTheArgument) {
  const std::string path = companion_path();
  FinishedChild child = run_to_end(path, GetParam());
  // Unknown modes make the companion report its arguments and exit with 2.
  EXPECT_EQ(child.exit_code, 2u);
  ArgsReport report = parse_args_report(child.lines);
  ASSERT_EQ(report.argv.size(), 2u) << report.command_line;
  EXPECT_EQ(report.argv[0], path);
  EXPECT_EQ(report.argv[1], GetParam()) << report.command_line;
  EXPECT_EQ(report.command_line.rfind("\"" + path + "\" ", 0), 0u) << report.command_line;
}

// The values cover empty text, whitespace, quotes and backslash runs at the start, middle and end,
// a UNC-style path, non-ASCII UTF-8 and shell metacharacters that must arrive as plain text.
INSTANTIATE_TEST_SUITE_P(
    Table, HostileArgumentTest,
    testing::Values("", " ", "two words", "tab\there", "  leading and trailing  ", "\"", "\"\"", "say \"hi\"",
                    "a\\\"b", "a\\\\\"b c", "ends with backslash\\", "ends with two\\\\", "nospace\\",
                    "\\\\server\\share\\", "quote at end\"", "\"quoted whole\"", "x\\\\\\\"y z",
                    "caf\xC3\xA9 \xE4\xB8\xAD\xE6\x96\x87 \xF0\x9F\x99\x82", "semi;colon", "%PATH% ^& | < >"));

// The companion is copied into a folder whose name has spaces; argv[0] must be exactly the full
// path given.
TEST(ChildLaunchTest, AProgramPathWithSpacesReachesTheChildUnchanged) {
  ScratchFolder folder;
  CreateDirectoryW(widen(folder.path() + "\\dir with spaces").c_str(), nullptr);
  const std::string path = folder.copy_companion("dir with spaces\\the companion.exe");
  FinishedChild child = run_to_end(path, "args");
  ArgsReport report = parse_args_report(child.lines);
  ASSERT_EQ(report.argv.size(), 2u);
  EXPECT_EQ(report.argv[0], path);
  EXPECT_EQ(report.argv[1], "args");
}

// Only the current folder changes, so the relative name resolves against the scratch folder; it is
// restored right after the run, and argv[0] must be the name as sent.
TEST(ChildLaunchTest, ARelativePathIsPassedAsSentAndStartsThatFile) {
  ScratchFolder folder;
  folder.copy_companion("relative companion.exe");
  wchar_t previous[MAX_PATH * 2];
  GetCurrentDirectoryW(MAX_PATH * 2, previous);
  ASSERT_TRUE(SetCurrentDirectoryW(widen(folder.path()).c_str()));
  FinishedChild child = run_to_end("relative companion.exe", "args");
  SetCurrentDirectoryW(previous);
  ArgsReport report = parse_args_report(child.lines);
  ASSERT_EQ(report.argv.size(), 2u);
  EXPECT_EQ(report.argv[0], "relative companion.exe");
}

// The folder and the variable are changed in the test process before the launch and restored right
// after; the companion reports both in hex so spaces and non-ASCII bytes compare exactly.
TEST(ChildLaunchTest, TheChildInheritsTheFolderAndTheEnvironment) {
  ScratchFolder folder;
  wchar_t previous[MAX_PATH * 2];
  GetCurrentDirectoryW(MAX_PATH * 2, previous);
  ASSERT_TRUE(SetCurrentDirectoryW(widen(folder.path()).c_str()));
  const std::string value = "value with spaces and caf\xC3\xA9";
  ASSERT_TRUE(SetEnvironmentVariableW(L"HELPER_JOB_TEST_VALUE", widen(value).c_str()));
  FinishedChild child = run_to_end(companion_path(), "cwd;env:HELPER_JOB_TEST_VALUE");
  SetCurrentDirectoryW(previous);
  SetEnvironmentVariableW(L"HELPER_JOB_TEST_VALUE", nullptr);

  // Each byte becomes two lowercase hex digits, high nibble first, e.g. 'A' (0x41) gives "41" and
  // 0xC3 gives "c3".
  auto hex = [](const std::string& text) {
    static constexpr char DIGITS[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : text) out += {DIGITS[c >> 4], DIGITS[c & 15]};
    return out;
  };
  EXPECT_EQ(child.lines, (std::vector<std::string>{"cwd " + hex(folder.path()), "env " + hex(value)}));
}

TEST(ChildLaunchTest, StandardErrorIsThePipeAndTheOtherTwoAreTheServicesOwn) {
  // The child's input and output must be the same kind of handle as the test process's own, while
  // its standard error is reported as a pipe.
  FinishedChild child = run_to_end(companion_path(), "std-types");
  EXPECT_EQ(child.lines,
            (std::vector<std::string>{std::string("std ") + test_support::std_handle_kind(STD_INPUT_HANDLE) + " " +
                                      test_support::std_handle_kind(STD_OUTPUT_HANDLE) + " pipe"}));
}

// A null input and an invalid output handle must both be reported as none; the originals are
// restored before the checks.
TEST(ChildLaunchTest, AServiceWithoutStandardHandlesGivesTheChildNone) {
  HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
  SetStdHandle(STD_INPUT_HANDLE, nullptr);
  SetStdHandle(STD_OUTPUT_HANDLE, INVALID_HANDLE_VALUE);
  FinishedChild child = run_to_end(companion_path(), "std-types;out:dropped");
  SetStdHandle(STD_INPUT_HANDLE, input);
  SetStdHandle(STD_OUTPUT_HANDLE, output);
  EXPECT_EQ(child.lines, (std::vector<std::string>{"std none none pipe"}));
  EXPECT_EQ(child.exit_code, 0u);
}

TEST(ChildLaunchTest, OnlyInheritableHandlesReachTheChild) {
  // An inheritable event proves the probe sees inherited handles; the pipe's read end
  // and a file opened the way the digest opens it must not be seen.
  SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  UniqueHandle event(CreateEventW(&inheritable, TRUE, FALSE, nullptr));
  UniqueHandle file(CreateFileW(widen(companion_path()).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  ASSERT_TRUE(event.valid());
  ASSERT_TRUE(file.valid());
  // And an inheritable duplicate of the file proves the probe names files.
  HANDLE shared_file = nullptr;
  ASSERT_TRUE(DuplicateHandle(GetCurrentProcess(), file.get(), GetCurrentProcess(), &shared_file, 0, TRUE,
                              DUPLICATE_SAME_ACCESS));
  UniqueHandle inherited_file(shared_file);

  // This child sleeps while the probe runs, so its stderr pipe's read end exists in the test
  // process during the probe; that read end must not be inheritable.
  auto launched = launch_at_full_path(companion_path(), "sleep:200");
  ASSERT_TRUE(launched.ok()) << launched.error();
  DWORD flags = 0;
  ASSERT_TRUE(GetHandleInformation(launched.value().stderr_read.get(), &flags));
  EXPECT_EQ(flags & HANDLE_FLAG_INHERIT, 0u);

  auto value = [](HANDLE handle) { return std::to_string(reinterpret_cast<std::uintptr_t>(handle)); };
  const std::string read_end = value(launched.value().stderr_read.get());
  // The probe writes to standard output: send it to a pipe of the test's own.
  HANDLE probe_read = nullptr, probe_write = nullptr;
  ASSERT_TRUE(CreatePipe(&probe_read, &probe_write, &inheritable, 0));
  UniqueHandle probe_reader(probe_read), probe_writer(probe_write);
  // Only the probe pipe's write end stays inheritable, and it stands as standard output only for
  // the probe's launch.
  SetHandleInformation(probe_read, HANDLE_FLAG_INHERIT, 0);
  HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
  SetStdHandle(STD_OUTPUT_HANDLE, probe_write);
  auto probe = launch_at_full_path(companion_path(), "probe-handles:" + value(event.get()) + "," + value(shared_file) + "," +
                                                   read_end + "," + value(file.get()));
  SetStdHandle(STD_OUTPUT_HANDLE, output);
  // Closing the test's copy of the write end lets ReadFile see end of file once the probe exits.
  probe_writer.reset();
  ASSERT_TRUE(probe.ok()) << probe.error();
  std::string seen;
  char chunk[256];
  DWORD count = 0;
  while (ReadFile(probe_reader.get(), chunk, sizeof(chunk), &count, nullptr) && count > 0) seen.append(chunk, count);
  // The child has handles of its own, which may happen to share a value with ours:
  // what matters is that none of them is our pipe or our file.
  std::vector<std::string> lines;
  // Splits the probe output on newlines; the first two lines answer for the event and the
  // duplicate, and the rest are checked against the pipe's read end and the non-inheritable file.
  for (std::size_t at = 0; at < seen.size();) {
    std::size_t end = seen.find('\n', at);
    lines.push_back(seen.substr(at, end - at));
    at = end + 1;
  }
  ASSERT_GE(lines.size(), 2u) << seen;
  EXPECT_EQ(lines[0], value(event.get()) + " other");
  EXPECT_EQ(lines[1].rfind(value(shared_file) + " disk ", 0), 0u) << seen;
  EXPECT_NE(lines[1].find("companion.exe"), std::string::npos) << seen;
  for (std::size_t i = 2; i < lines.size(); ++i) {
    EXPECT_NE(lines[i].rfind(read_end + " pipe", 0), 0u) << "the pipe's read end leaked: " << seen;
    EXPECT_NE(lines[i].rfind(value(file.get()) + " disk", 0), 0u) << "the file leaked: " << seen;
    EXPECT_EQ(lines[i].find("companion.exe"), std::string::npos) << seen;
  }
  // Waits for the sleeping child to end before the test finishes.
  WaitForSingleObject(launched.value().process.process_handle.get(), INFINITE);
}

// The argument is built with an explicit length of 12 so the embedded nul is kept; the launch must
// refuse it and leave the test process's handle count unchanged.
TEST(ChildLaunchTest, ANulCharacterInTheArgumentFailsTheLaunch) {
  const int before = own_handle_count();
  auto launched = launch_at_full_path(companion_path(), std::string("before\0after", 12));
  ASSERT_FALSE(launched.ok());
  EXPECT_EQ(launched.error(), "nul byte found in provided data");
  EXPECT_EQ(own_handle_count(), before);
}

// The error must equal the system's file-not-found text, which carries its code in parentheses,
// and the failed launch must close every handle it opened.
TEST(ChildLaunchTest, AMissingProgramFailsWithTheSystemMessageAndLeavesNoHandle) {
  ScratchFolder folder;
  const int before = own_handle_count();
  auto launched = launch_at_full_path(folder.path() + "\\missing.exe", "arg");
  ASSERT_FALSE(launched.ok());
  EXPECT_EQ(launched.error(), os_error_text(ERROR_FILE_NOT_FOUND));
  EXPECT_NE(launched.error().find(" (os error 2)"), std::string::npos);
  EXPECT_EQ(own_handle_count(), before);
}

// The system's reason for a non-executable file is not fixed here, only that the text ends with
// its os error code in parentheses.
TEST(ChildLaunchTest, AFileThatIsNoProgramFailsWithTheSystemMessage) {
  ScratchFolder folder;
  const std::string path = folder.write_file("not a program.exe", "plain text, no executable header");
  auto launched = launch_at_full_path(path, "arg");
  ASSERT_FALSE(launched.ok());
  EXPECT_NE(launched.error().find(" (os error "), std::string::npos) << launched.error();
  EXPECT_EQ(launched.error().back(), ')');
}

}  // namespace
}  // namespace helper
