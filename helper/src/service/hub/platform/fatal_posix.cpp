/*
 * Writes the line and a line feed to standard error in one unbuffered write, then aborts.
 */
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "fatal.h"

namespace helper {

void fail_fast(std::string_view line) {
  std::string text(line);
  text += '\n';
  [[maybe_unused]] auto written = ::write(STDERR_FILENO, text.data(), text.size());
  std::abort();
}

}  // namespace helper
