// The start route's digest: known values, unreadable paths, and the share mode that
// keeps the file unchanged while it is held.
#include "file_digest.h"

#include <gtest/gtest.h>

#include "expected_program_digest.h"
#include "job_test_support.h"
#include "wide_text.h"

namespace helper {
namespace {

using namespace testing_support;

// name becomes the test's suffix through the naming lambda below, so it must be a valid test name.
struct DigestCase {
  std::string name;
  std::string content;
  std::string digest;
};

class FileDigestTest : public testing::TestWithParam<DigestCase> {};

// Besides the text, a successful digest hands back the file still open.
TEST_P(FileDigestTest, MatchesTheKnownDigest) {
  ScratchFolder folder;
  const std::string path = folder.write_file("input.bin", GetParam().content);
  FileDigest digest = file_digest_hex(path);
  EXPECT_EQ(digest.hex, GetParam().digest);
  EXPECT_TRUE(digest.file.valid());
}

INSTANTIATE_TEST_SUITE_P(
    KnownValues, FileDigestTest,
    testing::Values(
        DigestCase{"Empty", "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        DigestCase{"Abc", "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        // Many reads, the last one short.
        DigestCase{"MillionA", std::string(1000000, 'a'),
                   "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"}),
    [](const testing::TestParamInfo<DigestCase>& info) { return info.param.name; });

// The companion's digest must match the constant from expected_program_digest.h.
TEST(FileDigestPathTest, TheCompanionHasTheBuiltInDigest) {
  FileDigest digest = file_digest_hex(companion_path());
  EXPECT_EQ(digest.hex, EXPECTED_PROGRAM_DIGEST);
}

TEST(FileDigestPathTest, UnreadablePathsGiveTheEmptyTextAndNoFile) {
  ScratchFolder folder;
  const std::string existing = folder.write_file("existing.bin", "abc");
  // This writer shares reading and writing, yet file_digest_hex must still fail here, because its
  // own open does not share writing with an existing writer.
  UniqueHandle writer(CreateFileW(widen(existing).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  ASSERT_TRUE(writer.valid());
  for (const std::string& path : {folder.path() + "\\missing.exe", folder.path(), std::string(),
                                  existing,  // a writer has it open
                                  std::string("C:\\\0hidden", 10), folder.path() + "\\bad\x01name?*"}) {
    FileDigest digest = file_digest_hex(path);
    EXPECT_EQ(digest.hex, "") << path;
    EXPECT_FALSE(digest.file.valid()) << path;
  }
}

TEST(FileDigestPathTest, RelativePathsResolveAgainstTheCurrentDirectory) {
  ScratchFolder folder;
  folder.write_file("relative.bin", "abc");
  wchar_t previous[MAX_PATH * 2];
  GetCurrentDirectoryW(MAX_PATH * 2, previous);
  ASSERT_TRUE(SetCurrentDirectoryW(widen(folder.path()).c_str()));
  FileDigest digest = file_digest_hex("relative.bin");
  // Restored before any expectation, so later tests see the original current directory whatever
  // the digest returned.
  SetCurrentDirectoryW(previous);
  EXPECT_EQ(digest.hex, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST(FileDigestPathTest, PathsLongerThanTheClassicLimitAreRead) {
  ScratchFolder folder;
  std::string path = folder.path();
  while (path.size() < 300) {
    path += "\\" + std::string(40, 'd');
    ASSERT_TRUE(CreateDirectoryW(widen("\\\\?\\" + path).c_str(), nullptr)) << GetLastError();
  }
  const std::string file = path + "\\long.bin";
  {
    UniqueHandle handle(CreateFileW(widen("\\\\?\\" + file).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_TRUE(handle.valid()) << GetLastError();
    DWORD written = 0;
    ASSERT_TRUE(WriteFile(handle.get(), "abc", 3, &written, nullptr));
  }
  // The path is passed without the prefix, so file_digest_hex must cope with the long form itself.
  EXPECT_EQ(file_digest_hex(file).hex, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  // The folder's own clean-up cannot reach this deep without the prefix.
  DeleteFileW(widen("\\\\?\\" + file).c_str());
  // Removes the deepest folder first, cutting one component per round, and stops at the scratch
  // folder, which its destructor removes.
  while (path.size() > folder.path().size()) {
    RemoveDirectoryW(widen("\\\\?\\" + path).c_str());
    path.resize(path.rfind('\\'));
  }
}

TEST(FileDigestShareTest, NobodyCanWriteRenameOrDeleteTheHeldFile) {
  ScratchFolder folder;
  const std::string path = folder.write_file("held.exe", "program bytes");
  const std::wstring wide = widen(path);
  FileDigest digest = file_digest_hex(path);
  ASSERT_TRUE(digest.file.valid());

  // Even with every share flag, opening for write fails, because the held handle does not share
  // writing.
  UniqueHandle writer(CreateFileW(wide.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  EXPECT_FALSE(writer.valid());
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
  // Rename and delete failing shows the held handle does not share deletion either.
  EXPECT_FALSE(MoveFileW(wide.c_str(), (wide + L".renamed").c_str()));
  EXPECT_FALSE(DeleteFileW(wide.c_str()));
  // Other readers are welcome.
  UniqueHandle reader(CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr));
  EXPECT_TRUE(reader.valid());
  // Closed so that, once the digest's handle goes too, the exclusive open below meets no other
  // holder.
  reader.reset();

  // The handle is the service's alone: a child never inherits it.
  DWORD flags = 0;
  ASSERT_TRUE(GetHandleInformation(digest.file.get(), &flags));
  EXPECT_EQ(flags & HANDLE_FLAG_INHERIT, 0u);

  digest.file.reset();
  // Share mode 0 succeeds only when no other handle is open, so this shows the protection ends
  // with the digest's handle.
  UniqueHandle later_writer(CreateFileW(wide.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                        FILE_ATTRIBUTE_NORMAL, nullptr));
  EXPECT_TRUE(later_writer.valid());
}

}  // namespace
}  // namespace helper
