// Replacement of ill-formed UTF-8 by U+FFFD, one per maximal subpart.
#include "utf8_repair.h"

#include <gtest/gtest.h>

#include <string>

namespace helper {
namespace {

const std::string R = "\xEF\xBF\xBD";  // U+FFFD

// The name becomes the test's name through the lambda given to INSTANTIATE_TEST_SUITE_P, so it
// must be unique and usable as a gtest name.
struct RepairCase {
  std::string name;
  std::string input;
  std::string output;
};

class Utf8RepairTest : public testing::TestWithParam<RepairCase> {};

// Well-formed input comes back byte for byte; each ill-formed stretch becomes one R per maximal
// subpart, so a truncated sequence gives a single R, while a byte that cannot begin any sequence,
// or a stray continuation, gives one each.
TEST_P(Utf8RepairTest, ReplacesEachMaximalSubpart) {
  EXPECT_EQ(replace_invalid_utf8(GetParam().input), GetParam().output);
}

// The overlong, surrogate and above-maximum cases expect one R per byte: no prefix of those
// sequences can begin a valid character, so each byte is a subpart of its own.
INSTANTIATE_TEST_SUITE_P(
    Table, Utf8RepairTest,
    testing::Values(
        RepairCase{"Ascii", "plain text\r\t", "plain text\r\t"},
        RepairCase{"EveryLength", "\xC3\xA9\xE2\x82\xAC\xF0\x90\x8D\x88\xF4\x8F\xBF\xBF",
                   "\xC3\xA9\xE2\x82\xAC\xF0\x90\x8D\x88\xF4\x8F\xBF\xBF"},
        // The example of the Unicode standard (maximal subparts, chapter 3).
        RepairCase{"StandardExample", "\x61\xF1\x80\x80\xE1\x80\xC2\x62\x80\x63\x80\xBF\x64",
                   "a" + R + R + R + "b" + R + "c" + R + R + "d"},
        RepairCase{"LoneContinuation", "a\x80z", "a" + R + "z"},
        RepairCase{"InvalidBytes", "\xC0\xC1\xF5\xFF", R + R + R + R},
        RepairCase{"OverlongTwoBytes", "\xC0\xAF", R + R},
        RepairCase{"OverlongThreeBytes", "\xE0\x80\xAF", R + R + R},
        RepairCase{"OverlongFourBytes", "\xF0\x80\x80\xAF", R + R + R + R},
        RepairCase{"Surrogate", "\xED\xA0\x80", R + R + R},
        RepairCase{"AboveMaximum", "\xF4\x90\x80\x80", R + R + R + R},
        RepairCase{"TruncatedAtEnd", "ok\xE2\x82", "ok" + R},
        RepairCase{"TruncatedBeforeAscii", "\xF0\x9F\x98x", R + "x"},
        RepairCase{"TruncatedBeforeLead", "\xE2\x82\xC3\xA9", R + "\xC3\xA9"}),
    [](const testing::TestParamInfo<RepairCase>& info) { return info.param.name; });

struct CutCase {
  std::string name;
  std::string text;
  std::size_t cut;
};

class CutCharacterTest : public testing::TestWithParam<CutCase> {};

// cut_character_length gives how many trailing bytes are the start of a character that the end of
// the text cut off, and 0 when the text ends on a whole character or on bytes that could never
// complete one.
TEST_P(CutCharacterTest, FindsTheCutOffCharacter) {
  EXPECT_EQ(cut_character_length(GetParam().text), GetParam().cut);
}

INSTANTIATE_TEST_SUITE_P(
    Table, CutCharacterTest,
    testing::Values(CutCase{"Empty", "", 0}, CutCase{"Ascii", "abc", 0}, CutCase{"Whole", "a\xE2\x82\xAC", 0},
                    CutCase{"LeadOnly", "a\xE2", 1}, CutCase{"TwoOfThree", "a\xE2\x82", 2},
                    CutCase{"ThreeOfFour", "a\xF0\x9F\x98", 3}, CutCase{"LeadOfTwo", "a\xC3", 1},
                    // Not the start of a real character: left for the replacement.
                    CutCase{"InvalidLead", "a\xC0", 0}, CutCase{"StrayContinuation", "a\x80", 0},
                    CutCase{"BadSecondByte", "a\xE0\x80", 0}),
    [](const testing::TestParamInfo<CutCase>& info) { return info.param.name; });

}  // namespace
}  // namespace helper
