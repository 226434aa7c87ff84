// Cutting a byte stream into log lines: line endings, reads that split lines and
// characters, invalid UTF-8 and the length limit.
#include "line_splitter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shared_cases.h"

namespace helper {
namespace {

// The lines of `reads`, consumed one read at a time, the stream ending after the last.
std::vector<std::string> split(const std::vector<std::string>& reads) {
  std::vector<std::string> lines;
  LineSplitter splitter([&lines](std::string line) { lines.push_back(std::move(line)); });
  for (const std::string& read : reads) splitter.consume(read);
  splitter.finish();
  return lines;
}

class LineSplitterTest : public testing::TestWithParam<test::LineSplitCase> {};

// Each write of the table's child is one read here; what it writes to standard output
// never reaches the splitter.
TEST_P(LineSplitterTest, CutsLines) { EXPECT_EQ(split(GetParam().reads), GetParam().lines); }

INSTANTIATE_TEST_SUITE_P(SharedTable, LineSplitterTest, testing::ValuesIn(test::line_split_cases()),
                         [](const testing::TestParamInfo<test::LineSplitCase>& info) { return info.param.name; });

// Reads of at most 8192 bytes, as the capture makes them.
std::vector<std::string> in_reads(const std::string& bytes) {
  std::vector<std::string> reads;
  for (std::size_t at = 0; at < bytes.size(); at += 8192) reads.push_back(bytes.substr(at, 8192));
  return reads;
}

TEST(LineSplitterLengthTest, LineOfSeveralReadsIsWhole) {
  const std::string long_line(3 * 8192 + 17, 'x');
  EXPECT_EQ(split(in_reads(long_line + "\nnext\n")), (std::vector<std::string>{long_line, "next"}));
}

TEST(LineSplitterLengthTest, LineAtTheLimitIsWholeEvenWithCrLf) {
  const std::string line(MAX_LOG_LINE_BYTES, 'x');
  EXPECT_EQ(split(in_reads(line + "\r\nnext\n")), (std::vector<std::string>{line, "next"}));
  EXPECT_EQ(split(in_reads(line)), (std::vector<std::string>{line}));
}

TEST(LineSplitterLengthTest, LongerLineKeepsItsFirstMebibyteAndDropsTheRest) {
  const std::string head(MAX_LOG_LINE_BYTES, 'h');
  const std::string tail(3 * 8192, 't');
  EXPECT_EQ(split(in_reads(head + tail + "\nnext\n")), (std::vector<std::string>{head, "next"}));
  // One byte over, and a carriage return that is not the line's ending.
  EXPECT_EQ(split(in_reads(head + "\rx\n")), (std::vector<std::string>{head}));
  // The same at the end of the stream, without a line feed.
  EXPECT_EQ(split(in_reads(head + tail)), (std::vector<std::string>{head}));
}

TEST(LineSplitterLengthTest, CutFallsBackToAWholeCharacter) {
  // A three-byte character straddles the limit: it goes entirely.
  const std::string head(MAX_LOG_LINE_BYTES - 1, 'h');
  EXPECT_EQ(split(in_reads(head + "\xE2\x82\xAC" + "rest\nnext\n")), (std::vector<std::string>{head, "next"}));
  // A character that ends exactly at the limit stays.
  const std::string shorter(MAX_LOG_LINE_BYTES - 3, 'h');
  EXPECT_EQ(split(in_reads(shorter + "\xE2\x82\xAC" + "rest\n")),
            (std::vector<std::string>{shorter + "\xE2\x82\xAC"}));
}

}  // namespace
}  // namespace helper
