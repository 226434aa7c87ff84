// The start route's answer when the program's digest is not the built-in one.
#include "digest_mismatch_text.h"

namespace helper {

std::string digest_mismatch_text(std::string_view computed_digest, std::string_view expected_digest) {
  std::string text = "The SHA256 hash of the program requesting execution is: ";
  text += computed_digest;
  text += ". The helper program only allows execution of applications with the SHA256 hash: ";
  text += expected_digest;
  text += '.';
  return text;
}

}  // namespace helper
