// Plain text checks on request paths, before any system call sees them.
#include "program_path_rules.h"

namespace helper {
namespace {

inline constexpr std::wstring_view EXTENDED_LENGTH_PREFIX = L"\\\\?\\";
inline constexpr char32_t LAST_CONTROL_CHARACTER = 0x1F;

bool is_ascii_letter(wchar_t c) { return (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z'); }

// `X:\` at the start of `path`.
bool starts_with_drive_root(std::wstring_view path) {
  return path.size() >= 3 && is_ascii_letter(path[0]) && path[1] == L':' && path[2] == L'\\';
}

}  // namespace

bool path_text_is_acceptable(std::string_view path) {
  for (char c : path) {
    // UTF-8 never uses bytes below 0x80 inside a longer character: a byte is enough.
    const auto byte = static_cast<unsigned char>(c);
    if (byte <= LAST_CONTROL_CHARACTER || c == '"') return false;
  }
  return true;
}

bool is_local_drive_path(std::wstring_view full_path) {
  if (full_path.substr(0, EXTENDED_LENGTH_PREFIX.size()) == EXTENDED_LENGTH_PREFIX) {
    full_path.remove_prefix(EXTENDED_LENGTH_PREFIX.size());
  }
  return starts_with_drive_root(full_path);
}

}  // namespace helper
