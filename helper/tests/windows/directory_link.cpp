// Junctions through FSCTL_SET_REPARSE_POINT; host symbolic links under Wine.
#include "directory_link.h"

#include <windows.h>
#include <winioctl.h>

#include <cstddef>
#include <cstring>
#include <vector>

#include "unique_handle.h"
#include "wide_text.h"

namespace helper::testing_support {
namespace {

// Wine's own exports: run a host program, and a Windows path's host name.
using UnixSpawn = LONG(CDECL*)(char* const argv[], int wait);
using UnixFileName = char*(CDECL*)(const wchar_t* dos_path);

// Wine is recognised by ntdll exporting wine_get_version; on Windows the lookup returns null.
bool under_wine() { return GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr; }

// Converts through Wine's wine_get_unix_file_name export and frees its buffer on the process heap.
// An empty result means the export or the conversion failed, and callers treat it as failure.
std::string host_path(const std::string& windows_path) {
  auto to_unix = reinterpret_cast<UnixFileName>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
  if (to_unix == nullptr) return {};
  char* name = to_unix(widen(windows_path).c_str());
  if (name == nullptr) return {};
  std::string path = name;
  HeapFree(GetProcessHeap(), 0, name);
  return path;
}

// The words are taken by value so that data() gives the writable char pointers argv needs. The
// list ends in a null entry, 1 is passed as wait, and only a zero result counts as success.
bool run_on_host(std::vector<std::string> words) {
  auto spawn = reinterpret_cast<UnixSpawn>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "__wine_unix_spawnvp")));
  if (spawn == nullptr) return false;
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  return spawn(argv.data(), 1) == 0;
}

// REPARSE_DATA_BUFFER's mount-point form, which the mingw headers leave out.
struct MountPointHeader {
  // tag, data_length and reserved fill the first 8 bytes, which data_length does not count; the
  // four WORDs after them are byte offsets and lengths into the names that follow the header.
  DWORD tag;
  WORD data_length;
  WORD reserved;
  WORD substitute_offset;
  WORD substitute_length;
  WORD print_offset;
  WORD print_length;
};

bool point_junction(const std::string& link, const std::string& target) {
  const std::wstring wide_link = widen(link);
  CreateDirectoryW(wide_link.c_str(), nullptr);  // fails harmlessly when re-pointing
  // FILE_FLAG_OPEN_REPARSE_POINT opens an existing junction itself rather than its target, which
  // is what lets this re-point a link; FILE_FLAG_BACKUP_SEMANTICS is needed to open a folder at
  // all.
  UniqueHandle folder(CreateFileW(wide_link.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                  FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!folder) return false;
  const std::wstring substitute = L"\\??\\" + widen(target);
  const std::size_t names_size = (substitute.size() + 1 + 1) * sizeof(wchar_t);  // two NUL-ended names
  // The vector starts zeroed, so the empty print name's NUL at the end needs no write;
  // substitute_offset and print_length stay 0 from header{}.
  std::vector<std::byte> buffer(sizeof(MountPointHeader) + names_size);
  MountPointHeader header{};
  header.tag = IO_REPARSE_TAG_MOUNT_POINT;
  header.data_length = static_cast<WORD>(sizeof(MountPointHeader) - 8 + names_size);
  header.substitute_length = static_cast<WORD>(substitute.size() * sizeof(wchar_t));
  header.print_offset = static_cast<WORD>(header.substitute_length + sizeof(wchar_t));
  std::memcpy(buffer.data(), &header, sizeof(header));
  std::memcpy(buffer.data() + sizeof(header), substitute.c_str(), (substitute.size() + 1) * sizeof(wchar_t));
  DWORD returned = 0;
  return DeviceIoControl(folder.get(), FSCTL_SET_REPARSE_POINT, buffer.data(), static_cast<DWORD>(buffer.size()),
                         nullptr, 0, &returned, nullptr) != 0;
}

}  // namespace

bool point_directory_link(const std::string& link, const std::string& target) {
  if (!under_wine()) return point_junction(link, target);
  const std::string host_link = host_path(link);
  const std::string host_target = host_path(target);
  if (host_link.empty() || host_target.empty()) return false;
  // -f replaces an existing link and -n keeps ln from following an old link into its folder, so
  // re-pointing works like creating.
  return run_on_host({"ln", "-sfn", host_target, host_link});
}

void remove_directory_link(const std::string& link) {
  if (!under_wine()) {
    RemoveDirectoryW(widen(link).c_str());
    return;
  }
  const std::string host_link = host_path(link);
  if (!host_link.empty()) run_on_host({"rm", "-f", host_link});
}

}  // namespace helper::testing_support
