// Which request paths the start route will open at all: the rules that keep the
// service, which runs as LocalSystem, away from anything but a regular local file.
#pragma once

#include <string_view>

namespace helper {

// False for a path holding a double quote or a control character (U+0000 to U+001F).
// No Windows file name contains them, and a quote is how extra words would get into
// the child's command line, which carries the path as sent.
bool path_text_is_acceptable(std::string_view path);

// True only for a full path on a drive letter: `X:\...` or its extended-length form
// `\\?\X:\...`. Everything else names another host (`\\server\share`, `\\?\UNC\...`)
// or the device, pipe and object namespaces (`\\.\...`, `\\?\GLOBALROOT\...`,
// `\\?\pipe\...`, volume names), where opening the path as the service could sign the
// machine in elsewhere, let a pipe's server act as the service, or block for ever.
bool is_local_drive_path(std::wstring_view full_path);

}  // namespace helper
