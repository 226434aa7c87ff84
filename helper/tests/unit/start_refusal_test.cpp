// The start route's refusal text.
#include "start_refusal.h"

#include <gtest/gtest.h>

namespace helper {
namespace {

// The computed digest is quoted first and the allowed one second, each followed by a period; 64
// characters is the length of a hex SHA256 digest.
TEST(StartRefusalTest, NamesBothDigests) {
  const std::string computed(64, 'a');
  const std::string expected(64, 'b');
  EXPECT_EQ(start_refusal_message(computed, expected),
            "The SHA256 hash of the program requesting execution is: " + computed +
                ". The helper program only allows execution of applications with the SHA256 hash: " + expected + ".");
}

// The digests are inserted exactly as given, with no check of length or content, so an empty one
// leaves ": ." in the text.
TEST(StartRefusalTest, EmptyComputedDigestLeavesNothingBetweenTheFragments) {
  EXPECT_EQ(start_refusal_message("", "e3"),
            "The SHA256 hash of the program requesting execution is: . The helper program only allows "
            "execution of applications with the SHA256 hash: e3.");
}

}  // namespace
}  // namespace helper
