#include "ping_handler.h"

#include "expected_program_digest.h"

namespace helper {

// The body refers to the constant text; nothing is copied.
Reply handle_ping() { return Reply{200, TEXT_PLAIN_UTF8, EXPECTED_PROGRAM_DIGEST}; }

}  // namespace helper
