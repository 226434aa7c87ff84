// The start route's body record and its JSON reader.
#pragma once

#include <string>
#include <string_view>

#include "result.h"

namespace helper {

struct StartParams {
  std::string path;  // program file, used exactly as sent
  std::string arg;   // its one command-line argument; may be empty

  friend bool operator==(const StartParams&, const StartParams&) = default;
};

// Decodes one request body. On failure the text is the reader's message with its
// position ("... at line L column C"), the part after "Request body deserialize error: ".
Result<StartParams, std::string> decode_start_params(std::string_view body);

}  // namespace helper
