// An anonymous pipe with an overlapped end: a named pipe, since CreatePipe cannot make
// overlapped ends, under a random name and with a DACL that admits only the service's
// own account and SYSTEM, so no other program can take the name first or join in.
#include <windows.h>
#include <bcrypt.h>
#include <sddl.h>

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "stderr_pipe.h"

namespace helper {
namespace {

// Random bytes in each pipe name: far beyond guessing.
inline constexpr std::size_t PIPE_NAME_RANDOM_BYTES = 16;
inline constexpr std::wstring_view PIPE_NAME_PREFIX = L"\\\\.\\pipe\\helper-stderr-";

// Memory the system allocated with LocalAlloc for us.
struct LocalMemoryTraits {
  using Value = HLOCAL;
  static Value invalid() { return nullptr; }
  static bool is_valid(Value value) { return value != nullptr; }
  static void close(Value value) { LocalFree(value); }
};
using UniqueLocalMemory = UniqueResource<LocalMemoryTraits>;

Result<std::wstring, std::uint32_t> random_pipe_name() {
  std::array<unsigned char, PIPE_NAME_RANDOM_BYTES> bytes{};
  const NTSTATUS status =
      BCryptGenRandom(nullptr, bytes.data(), static_cast<ULONG>(bytes.size()), BCRYPT_USE_SYSTEM_PREFERRED_RNG);
  if (!BCRYPT_SUCCESS(status)) return fail(std::uint32_t{ERROR_GEN_FAILURE});
  static constexpr wchar_t DIGITS[] = L"0123456789abcdef";
  std::wstring name(PIPE_NAME_PREFIX);
  for (unsigned char byte : bytes) {
    name.push_back(DIGITS[byte >> 4]);
    name.push_back(DIGITS[byte & 0x0F]);
  }
  return name;
}

// The account this process runs as, in SDDL's string form (S-1-5-18 for LocalSystem).
Result<std::wstring, std::uint32_t> own_account_sid() {
  HANDLE token_value = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token_value)) {
    return fail(static_cast<std::uint32_t>(GetLastError()));
  }
  UniqueHandle token(token_value);
  DWORD size = 0;
  GetTokenInformation(token.get(), TokenUser, nullptr, 0, &size);
  std::vector<unsigned char> buffer(size);
  if (size == 0 || !GetTokenInformation(token.get(), TokenUser, buffer.data(), size, &size)) {
    return fail(static_cast<std::uint32_t>(GetLastError()));
  }
  const auto* user = reinterpret_cast<const TOKEN_USER*>(buffer.data());
  LPWSTR text = nullptr;
  if (!ConvertSidToStringSidW(user->User.Sid, &text)) return fail(static_cast<std::uint32_t>(GetLastError()));
  UniqueLocalMemory owned(text);
  return std::wstring(text);
}

// Full access for SYSTEM and for this process's account, nothing for anyone else, and
// nothing inherited from above.
Result<UniqueLocalMemory, std::uint32_t> own_account_only_descriptor() {
  auto account = own_account_sid();
  if (!account) return fail(account.error());
  const std::wstring sddl = L"D:P(A;;GA;;;SY)(A;;GA;;;" + account.value() + L")";
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &descriptor, nullptr)) {
    return fail(static_cast<std::uint32_t>(GetLastError()));
  }
  return UniqueLocalMemory(descriptor);
}

}  // namespace

Result<StderrPipe, std::uint32_t> create_stderr_pipe() {
  auto name = random_pipe_name();
  if (!name) return fail(name.error());
  auto descriptor = own_account_only_descriptor();
  if (!descriptor) return fail(descriptor.error());
  SECURITY_ATTRIBUTES private_pipe{sizeof(SECURITY_ATTRIBUTES), descriptor.value().get(), FALSE};
  // FILE_FLAG_FIRST_PIPE_INSTANCE: fail rather than join a pipe someone else made.
  UniqueHandle read_end(CreateNamedPipeW(
      name.value().c_str(), PIPE_ACCESS_INBOUND | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
      PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1,
      static_cast<DWORD>(STDERR_PIPE_BUFFER_SIZE), static_cast<DWORD>(STDERR_PIPE_BUFFER_SIZE), 0, &private_pipe));
  if (!read_end) return fail(static_cast<std::uint32_t>(GetLastError()));

  SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  UniqueHandle write_end(CreateFileW(name.value().c_str(), GENERIC_WRITE, 0, &inheritable, OPEN_EXISTING,
                                     FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!write_end) return fail(static_cast<std::uint32_t>(GetLastError()));
  return StderrPipe{std::move(read_end), std::move(write_end)};
}

}  // namespace helper
