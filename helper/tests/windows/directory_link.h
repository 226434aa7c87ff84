// Directory links for tests: a junction on Windows; under Wine, which has no junctions,
// a symbolic link made on the host side of the Z: drive, the nearest real thing (Wine
// follows it on every open and reports the resolved path as the file's final path).
#pragma once

#include <string>

namespace helper::testing_support {

// Makes `link` (a Windows path, which must not exist yet) lead to the folder `target`,
// or re-points an existing link at `target`. False on failure.
bool point_directory_link(const std::string& link, const std::string& target);

// Removes the link itself, never what it leads to.
void remove_directory_link(const std::string& link);

}  // namespace helper::testing_support
