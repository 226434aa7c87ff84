// Decodes the start route's body into StartParams.
#pragma once

#include <string>
#include <string_view>

#include "result.h"

namespace helper {

struct StartParams;

// Decodes one request body. On failure the text is the reader's message with its
// position ("... at line L column C"), the part after "Request body deserialize error: ".
Result<StartParams, std::string> decode_start_params(std::string_view body);

}  // namespace helper
