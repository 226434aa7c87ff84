// The start route's answer when the program's digest is not the built-in one.
#include "digest_mismatch_text.h"

#include <gtest/gtest.h>

namespace helper {
namespace {

TEST(DigestMismatchTextTest, NamesBothDigests) {
  const std::string computed(64, 'a');
  const std::string expected(64, 'b');
  EXPECT_EQ(digest_mismatch_text(computed, expected),
            "The SHA256 hash of the program requesting execution is: " + computed +
                ". The helper program only allows execution of applications with the SHA256 hash: " + expected + ".");
}

TEST(DigestMismatchTextTest, EmptyComputedDigestLeavesNothingBetweenTheFragments) {
  EXPECT_EQ(digest_mismatch_text("", "e3"),
            "The SHA256 hash of the program requesting execution is: . The helper program only allows "
            "execution of applications with the SHA256 hash: e3.");
}

}  // namespace
}  // namespace helper
