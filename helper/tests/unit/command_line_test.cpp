// Quoting of the child's one argument, checked against a table and against the
// splitting rules a Windows child applies to its command line.
#include "command_line.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace helper {
namespace {

struct QuoteCase {
  std::string arg;
  std::string written;
};

class QuoteArgumentTest : public testing::TestWithParam<QuoteCase> {};

TEST_P(QuoteArgumentTest, WritesTheArgumentAsOneWord) {
  auto quoted = quote_argument(GetParam().arg);
  ASSERT_TRUE(quoted.ok()) << quoted.error();
  EXPECT_EQ(quoted.value(), GetParam().written);
}

INSTANTIATE_TEST_SUITE_P(
    Table, QuoteArgumentTest,
    testing::Values(QuoteCase{"", R"("")"}, QuoteCase{"plain", "plain"}, QuoteCase{"a b", R"("a b")"},
                    QuoteCase{"a\tb", "\"a\tb\""}, QuoteCase{" ", R"(" ")"},
                    // Backslashes not before a quote stay as they are, even at the end.
                    QuoteCase{R"(C:\dir\file\)", R"(C:\dir\file\)"}, QuoteCase{R"(\\server\share)", R"(\\server\share)"},
                    // A quote gets a backslash; backslashes before it are doubled.
                    QuoteCase{R"(a"b)", R"(a\"b)"}, QuoteCase{R"(")", R"(\")"}, QuoteCase{R"(a\"b)", R"(a\\\"b)"},
                    QuoteCase{R"(a\\"b)", R"(a\\\\\"b)"}, QuoteCase{R"("")", R"(\"\")"},
                    // Enclosed: trailing backslashes are doubled before the closing quote.
                    QuoteCase{R"(a b\)", R"("a b\\")"}, QuoteCase{R"(a b\\)", R"("a b\\\\")"},
                    QuoteCase{R"(a b")", R"("a b\"")"}, QuoteCase{R"(a\ b)", R"("a\ b")"},
                    QuoteCase{"caf\xC3\xA9 \xE4\xB8\xAD", "\"caf\xC3\xA9 \xE4\xB8\xAD\""}));

TEST(QuoteArgumentTest, RefusesANulCharacter) {
  auto quoted = quote_argument(std::string("a\0b", 3));
  ASSERT_FALSE(quoted.ok());
  EXPECT_EQ(quoted.error(), "nul byte found in provided data");
}

TEST(ChildCommandLineTest, QuotesThePathAsSentAndAddsTheArgument) {
  auto line = child_command_line(R"(C:\Program Files\app\companion.exe)", "a b");
  ASSERT_TRUE(line.ok());
  EXPECT_EQ(line.value(), R"("C:\Program Files\app\companion.exe" "a b")");
  auto relative = child_command_line("companion.exe", "");
  ASSERT_TRUE(relative.ok());
  EXPECT_EQ(relative.value(), R"("companion.exe" "")");
}

TEST(ChildCommandLineTest, RefusesANulCharacterInTheArgument) {
  auto line = child_command_line("companion.exe", std::string("\0", 1));
  ASSERT_FALSE(line.ok());
  EXPECT_EQ(line.error(), "nul byte found in provided data");
}

// The words after the program name, split by the rules of CommandLineToArgvW: 2n
// backslashes and a quote give n backslashes and toggle quoting, 2n+1 give n and a
// literal quote, other backslashes are literal, and unquoted spaces and tabs separate.
std::vector<std::string> split_arguments(const std::string& line) {
  std::vector<std::string> words;
  std::size_t at = 0;
  for (;;) {
    while (at < line.size() && (line[at] == ' ' || line[at] == '\t')) ++at;
    if (at == line.size()) return words;
    std::string word;
    bool quoted = false;
    while (at < line.size()) {
      char c = line[at];
      if (c == '\\') {
        std::size_t run = 0;
        while (at < line.size() && line[at] == '\\') ++run, ++at;
        if (at < line.size() && line[at] == '"') {
          word.append(run / 2, '\\');
          if (run % 2 == 1) {
            word.push_back('"');
            ++at;
          }
        } else {
          word.append(run, '\\');
        }
      } else if (c == '"') {
        if (quoted && at + 1 < line.size() && line[at + 1] == '"') {
          word.push_back('"');  // a doubled quote inside quotes
          at += 2;
          continue;
        }
        quoted = !quoted;
        ++at;
      } else if (!quoted && (c == ' ' || c == '\t')) {
        break;
      } else {
        word.push_back(c);
        ++at;
      }
    }
    words.push_back(word);
  }
}

TEST(QuoteArgumentTest, EveryArgumentSplitsBackIntoItself) {
  // Arguments built from the characters the rules care about, in every mix.
  const std::string alphabet = "a \t\"\\";
  std::mt19937 random(1234);
  for (int round = 0; round < 20000; ++round) {
    std::string arg;
    const int length = static_cast<int>(random() % 9);
    for (int i = 0; i < length; ++i) arg.push_back(alphabet[random() % alphabet.size()]);
    auto quoted = quote_argument(arg);
    ASSERT_TRUE(quoted.ok());
    std::vector<std::string> words = split_arguments(quoted.value());
    ASSERT_EQ(words.size(), 1u) << "argument [" << arg << "] written as [" << quoted.value() << "]";
    ASSERT_EQ(words[0], arg) << "written as [" << quoted.value() << "]";
  }
}

}  // namespace
}  // namespace helper
