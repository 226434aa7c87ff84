// The start route's body record.
#pragma once

#include <string>

namespace helper {

struct StartParams {
  std::string path;  // program file, used exactly as sent
  std::string arg;   // its one command-line argument; may be empty

  friend bool operator==(const StartParams&, const StartParams&) = default;
};

}  // namespace helper
