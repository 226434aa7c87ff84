// The companion program's command line: its path in quotes and one argument, written
// so that the usual Windows splitting rules give back exactly those two words.
#pragma once

#include <string>
#include <string_view>

#include "result.h"

namespace helper {

// The launch error for an argument or path that holds a NUL character.
inline constexpr std::string_view NUL_IN_ARGUMENT = "nul byte found in provided data";

// `arg` as one command-line word: bare when it needs no quotes, else in double quotes;
// a double quote gets a backslash, and backslashes before a quote or the closing quote
// are doubled. Fails with NUL_IN_ARGUMENT when `arg` holds a NUL character.
Result<std::string, std::string> quote_argument(std::string_view arg);

// A double quote, `path` unchanged, a double quote, a space, the quoted `arg`.
// Works on UTF-8: every character the rules look at is ASCII.
Result<std::string, std::string> child_command_line(std::string_view path, std::string_view arg);

}  // namespace helper
