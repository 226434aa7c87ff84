// Placeholder until the reader lands: refuses every body.
#include "start_params.h"

namespace helper {

Result<StartParams, std::string> decode_start_params(std::string_view) {
  return fail(std::string("EOF while parsing a value at line 1 column 0"));
}

}  // namespace helper
