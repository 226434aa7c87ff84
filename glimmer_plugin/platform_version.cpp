// Names the Windows generation with VerifyVersionInfoW, newest first.
#include "platform_version.h"

#include <windows.h>

namespace glimmer {

namespace {

constexpr char kVersionPrefix[] = "Windows ";

// Generations to try, newest first, with the text each appends to the prefix.
struct Generation {
  WORD major_version;
  WORD minor_version;
  WORD service_pack_major;
  const char* suffix;
};

constexpr Generation kGenerations[] = {
    {10, 0, 0, "10+"},
    {6, 2, 0, "8"},
    {6, 1, 0, "7"},
};

// True when the version the system reports to this process is at least the
// given one. A failing call counts as an older system.
bool IsVersionAtLeast(WORD major_version, WORD minor_version,
                      WORD service_pack_major) {
  OSVERSIONINFOEXW version_info = {};
  version_info.dwOSVersionInfoSize = sizeof(version_info);
  version_info.dwMajorVersion = major_version;
  version_info.dwMinorVersion = minor_version;
  version_info.wServicePackMajor = service_pack_major;
  DWORDLONG condition_mask = 0;
  condition_mask =
      VerSetConditionMask(condition_mask, VER_MAJORVERSION, VER_GREATER_EQUAL);
  condition_mask =
      VerSetConditionMask(condition_mask, VER_MINORVERSION, VER_GREATER_EQUAL);
  condition_mask = VerSetConditionMask(condition_mask, VER_SERVICEPACKMAJOR,
                                       VER_GREATER_EQUAL);
  return VerifyVersionInfoW(
             &version_info,
             VER_MAJORVERSION | VER_MINORVERSION | VER_SERVICEPACKMAJOR,
             condition_mask) != FALSE;
}

}  // namespace

std::string PlatformVersionText() {
  std::string text = kVersionPrefix;
  for (const Generation& generation : kGenerations) {
    if (IsVersionAtLeast(generation.major_version, generation.minor_version,
                         generation.service_pack_major)) {
      text += generation.suffix;
      break;
    }
  }
  return text;
}

}  // namespace glimmer
