// The child's standard-error pipe: a name nobody can predict, and a DACL that admits
// only SYSTEM and the service's own account.
#include "stderr_pipe.h"

#include <windows.h>
#include <aclapi.h>
#include <sddl.h>

#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "wide_text.h"

namespace helper {
namespace {

// A reported name is this prefix followed by exactly 32 lowercase hex digits.
constexpr std::string_view PIPE_NAME_PREFIX = "\\helper-stderr-";
constexpr std::size_t PIPE_NAME_HEX_DIGITS = 32;  // 128 random bits
constexpr int PIPES_TO_COMPARE = 50;

// The pipe's name as the system tells it, without the `\\.\pipe` part.
std::string pipe_name(HANDLE pipe) {
  alignas(FILE_NAME_INFO) char buffer[sizeof(FILE_NAME_INFO) + MAX_PATH * 4];
  auto* name = reinterpret_cast<FILE_NAME_INFO*>(buffer);
  // FileNameLength counts bytes, hence the division by sizeof(wchar_t); on failure the empty
  // string then fails the prefix check.
  if (!GetFileInformationByHandleEx(pipe, FileNameInfo, name, sizeof(buffer))) return {};
  return narrow(std::wstring_view(name->FileName, name->FileNameLength / sizeof(wchar_t)));
}

std::string sid_text(PSID sid) {
  LPWSTR text = nullptr;
  // The string comes from LocalAlloc, so it is freed with LocalFree.
  if (!ConvertSidToStringSidW(sid, &text)) return {};
  std::string out = narrow(text);
  LocalFree(text);
  return out;
}

std::string own_account() {
  HANDLE token = nullptr;
  OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token);
  std::vector<unsigned char> buffer(512);
  DWORD size = 0;
  const bool ok = GetTokenInformation(token, TokenUser, buffer.data(), static_cast<DWORD>(buffer.size()), &size);
  CloseHandle(token);
  // An empty result on failure would make the final DACL comparison fail rather than pass.
  return ok ? sid_text(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid) : std::string();
}

TEST(StderrPipeTest, EveryPipeHasItsOwnRandomName) {
  std::set<std::string> names;
  for (int i = 0; i < PIPES_TO_COMPARE; ++i) {
    auto pipe = create_stderr_pipe();
    ASSERT_TRUE(pipe.ok()) << pipe.error();
    const std::string name = pipe_name(pipe.value().read_end.get());
    ASSERT_EQ(name.rfind(PIPE_NAME_PREFIX, 0), 0u) << name;
    const std::string random = name.substr(PIPE_NAME_PREFIX.size());
    ASSERT_EQ(random.size(), PIPE_NAME_HEX_DIGITS) << name;
    EXPECT_EQ(random.find_first_not_of("0123456789abcdef"), std::string::npos) << name;
    names.insert(random);
  }
  // Fifty distinct names in the set means no two pipes shared a random part.
  EXPECT_EQ(names.size(), static_cast<std::size_t>(PIPES_TO_COMPARE));
}

TEST(StderrPipeTest, OnlySystemAndTheServicesAccountMayOpenIt) {
  auto pipe = create_stderr_pipe();
  ASSERT_TRUE(pipe.ok()) << pipe.error();
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  ASSERT_EQ(GetSecurityInfo(pipe.value().read_end.get(), SE_KERNEL_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                            nullptr, &dacl, nullptr, &descriptor),
            static_cast<DWORD>(ERROR_SUCCESS));
  ASSERT_NE(dacl, nullptr) << "no DACL: everyone may open it";
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  ASSERT_TRUE(GetSecurityDescriptorControl(descriptor, &control, &revision));
  EXPECT_NE(control & SE_DACL_PROTECTED, 0) << "the DACL takes entries from above";

  std::multiset<std::string> allowed;
  // Any entry that is not access-allowed, such as a deny entry, fails the test; a multiset keeps
  // duplicates, so a repeated SID also fails the comparison.
  for (DWORD i = 0; i < dacl->AceCount; ++i) {
    void* entry = nullptr;
    ASSERT_TRUE(GetAce(dacl, i, &entry));
    auto* header = static_cast<ACE_HEADER*>(entry);
    ASSERT_EQ(header->AceType, ACCESS_ALLOWED_ACE_TYPE) << "entry " << i;
    auto* ace = static_cast<ACCESS_ALLOWED_ACE*>(entry);
    allowed.insert(sid_text(&ace->SidStart));
  }
  // The DACL points into the descriptor, so freeing the descriptor frees both.
  LocalFree(descriptor);
  // S-1-5-18 is LocalSystem; the other entry must be the account this process runs under.
  EXPECT_EQ(allowed, (std::multiset<std::string>{"S-1-5-18", own_account()}));
}

}  // namespace
}  // namespace helper
