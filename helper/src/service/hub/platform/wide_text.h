// UTF-8 <-> UTF-16 for the Win32 calls; unpaired surrogates become U+FFFD.
#pragma once

#include <string>
#include <string_view>

namespace helper {

std::wstring widen(std::string_view utf8);
std::string narrow(std::wstring_view utf16);

}  // namespace helper
