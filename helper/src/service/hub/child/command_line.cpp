// Argument quoting for CreateProcessW's command line.
#include "command_line.h"

namespace helper {

Result<std::string, std::string> quote_argument(std::string_view arg) {
  if (arg.find('\0') != std::string_view::npos) return fail(std::string(NUL_IN_ARGUMENT));
  const bool enclose = arg.empty() || arg.find_first_of(" \t") != std::string_view::npos;
  std::string out;
  out.reserve(arg.size() + 2);
  if (enclose) out.push_back('"');
  std::size_t backslashes = 0;  // run of backslashes just copied
  for (char c : arg) {
    if (c == '\\') {
      ++backslashes;
    } else {
      // A quote would otherwise be escaped by the run before it: double the run.
      if (c == '"') out.append(backslashes + 1, '\\');
      backslashes = 0;
    }
    out.push_back(c);
  }
  if (enclose) {
    // Trailing backslashes would escape the closing quote.
    out.append(backslashes, '\\');
    out.push_back('"');
  }
  return out;
}

Result<std::string, std::string> child_command_line(std::string_view path, std::string_view arg) {
  if (path.find('\0') != std::string_view::npos) return fail(std::string(NUL_IN_ARGUMENT));
  auto quoted = quote_argument(arg);
  if (!quoted) return fail(std::string(quoted.error()));
  std::string line;
  line.reserve(path.size() + quoted.value().size() + 3);
  line.push_back('"');
  line += path;
  line += "\" ";
  line += quoted.value();
  return line;
}

}  // namespace helper
