// Tables of start bodies with the record they decode to or the exact message and position
// they are refused with.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "start_params.h"
#include "start_params_reader.h"

namespace helper {
namespace {

// A body the decoder must accept, with the path and arg it must yield.
struct Accepted {
  std::string body;
  std::string path;
  std::string arg;
};

// A body the decoder must refuse, with the exact message, position included.
struct Refused {
  std::string body;
  std::string message;
};

// SCOPED_TRACE tags each failure with its body. A failed ASSERT returns from this helper, so the
// cases after it in the list are not checked.
void expect_accepted(const std::vector<Accepted>& cases) {
  for (const Accepted& c : cases) {
    SCOPED_TRACE("body: " + c.body);
    const auto result = decode_start_params(c.body);
    ASSERT_TRUE(result.ok()) << result.error();
    EXPECT_EQ(result.value().path, c.path);
    EXPECT_EQ(result.value().arg, c.arg);
  }
}

void expect_refused(const std::vector<Refused>& cases) {
  for (const Refused& c : cases) {
    SCOPED_TRACE("body: " + c.body);
    const auto result = decode_start_params(c.body);
    // If a body is wrongly accepted, the decoded values are printed to show what got through.
    ASSERT_FALSE(result.ok()) << "accepted: path=" << result.value().path << " arg=" << result.value().arg;
    EXPECT_EQ(result.error(), c.message);
  }
}

std::string repeat(char c, std::size_t n) { return std::string(n, c); }

// Two forms are accepted: an object with "path" and "arg" in either order, and a two-element array
// read as path then arg. Space, tab, CR and LF may surround any token. Empty strings are valid
// values.
TEST(StartParamsReader, AcceptsBothFormsWithAnyMemberOrderAndWhiteSpace) {
  expect_accepted({
      {R"({"path":"C:\\p\\companion.exe","arg":"--serve"})", R"(C:\p\companion.exe)", "--serve"},
      {R"({"arg":"x","path":"p"})", "p", "x"},
      {R"(["p","x"])", "p", "x"},
      {" \t\r\n[ \"p\" ,\n \"x\" ]\n\t ", "p", "x"},
      {"\r\n{ \"path\" :\t\"p\" ,\n\"arg\" : \"\" }  \n", "p", ""},
      {R"(["",""])", "", ""},
  });
}

// Extra members of any type are skipped. A name counts as a field only when its decoded text
// equals "path" or "arg" exactly.
TEST(StartParamsReader, SkipsExtraMembersOfEveryKind) {
  expect_accepted({
      {R"({"n":null,"t":true,"f":false,"i":-12,"z":0,"d":1.5e3,"e":2E-2,"s":"x\u00e9\n",)"
       R"("a":[1,[2,{}],"z",[]],"o":{"k":{"l":[],"m":{}}},"path":"p","arg":"a","last":[]})",
       "p", "a"},
      // Only names matched exactly, case included, are fields.
      {R"({"Path":"no","ARG":"no","path ":"no","pat":"no","paths":"no","path":"p","arg":"a"})", "p", "a"},
      // An escaped name is matched by its decoded text.
      {R"({"p\u0061th":"p","\u0061rg":"a"})", "p", "a"},
      // Skipped values are checked for form only: range and text validity do not matter.
      {R"({"big":1e400,"neg":-1e99999999999,"lone":"\udc00\ud800","raw":")"
       "\xff\xc0\x80"
       R"(","path":"p","arg":"a"})",
       "p", "a"},
  });
}

TEST(StartParamsReader, DecodesEveryEscapeToUtf8) {
  expect_accepted({
      {R"(["\"\\\/\b\f\n\r\t","a"])", "\"\\/\b\f\n\r\t", "a"},
      {R"(["\u0041\u00e9\u00E9\u20ac\uFFFF","a"])", "A\xc3\xa9\xc3\xa9\xe2\x82\xac\xef\xbf\xbf", "a"},
      {R"(["\ud834\udd1e\uD83D\uDE00\udbff\udfff","a"])", "\xf0\x9d\x84\x9e\xf0\x9f\x98\x80\xf4\x8f\xbf\xbf", "a"},
      {R"(["nul\u0000byte","a"])", std::string("nul\0byte", 8), "a"},
      // Raw UTF-8 is kept as sent, next to escapes.
      {"[\"\xc3\xa9\\u00e9\xe2\x82\xac\xf0\x9d\x84\x9e\xed\x9f\xbf\xee\x80\x80\xf4\x8f\xbf\xbf\x7f\",\"a\"]",
       "\xc3\xa9\xc3\xa9\xe2\x82\xac\xf0\x9d\x84\x9e\xed\x9f\xbf\xee\x80\x80\xf4\x8f\xbf\xbf\x7f", "a"},
  });
}

// Positions give the line from 1 and the column as the number of bytes read on that line, 0 when
// none. "" fails at column 0. "{}" lacks path at column 2, its closing brace. In
// {"path":"a","path"... the duplicate is reported at 18, right after the second name's closing
// quote. 18446744073709551616, one past the largest 64-bit unsigned value, is read as a double.
TEST(StartParamsReader, RefusesTheTargetBodies) {
  expect_refused({
      {"", "EOF while parsing a value at line 1 column 0"},
      {"{}", "missing field `path` at line 1 column 2"},
      {R"({"path":"a"})", "missing field `arg` at line 1 column 12"},
      {R"({"path":"a","path":"b","arg":"c"})", "duplicate field `path` at line 1 column 18"},
      {R"({"path":5,"arg":"x"})", "invalid type: integer `5`, expected a string at line 1 column 9"},
      {R"({"path":"a","arg":null})", "invalid type: null, expected a string at line 1 column 22"},
      {R"({"path":1.5,"arg":"x"})", "invalid type: floating point `1.5`, expected a string at line 1 column 11"},
      {R"({"path":1e3,"arg":"x"})", "invalid type: floating point `1000.0`, expected a string at line 1 column 11"},
      {R"({"path":[1],"arg":"x"})", "invalid type: sequence, expected a string at line 1 column 8"},
      {R"("str")", R"(invalid type: string "str", expected struct StartParams at line 1 column 5)"},
      {"null", "invalid type: null, expected struct StartParams at line 1 column 4"},
      {"x", "expected value at line 1 column 1"},
      {"[]", "invalid length 0, expected struct StartParams with 2 elements at line 1 column 2"},
      {R"(["a"])", "invalid length 1, expected struct StartParams with 2 elements at line 1 column 5"},
      {R"(["a","b","c"])", "trailing characters at line 1 column 10"},
      {R"(["a","b",])", "trailing comma at line 1 column 10"},
      {R"(["a","b")", "EOF while parsing a list at line 1 column 8"},
      {R"({"path" "a"})", "expected `:` at line 1 column 9"},
      {R"({"path":"a" "arg":"b"})", "expected `,` or `}` at line 1 column 13"},
      {R"({"path":"a",})", "trailing comma at line 1 column 13"},
      {"{1:2}", "key must be a string at line 1 column 2"},
      {R"({"path":"a","arg":"b"} x)", "trailing characters at line 1 column 24"},
      {R"({"path":"\q","arg":"b"})", "invalid escape at line 1 column 11"},
      {R"({"path":01,"arg":"b"})", "invalid number at line 1 column 10"},
      {R"({"path":-,"arg":"b"})", "invalid number at line 1 column 10"},
      {R"({"path":1e400,"arg":"b"})", "number out of range at line 1 column 13"},
      {R"({"path":"\ud800","arg":"b"})", "unexpected end of hex escape at line 1 column 16"},
      {R"({"path":"\ud800\u0041","arg":"b"})", "lone leading surrogate in hex escape at line 1 column 21"},
      {"{\"path\":\"a\xff" "b\",\"arg\":\"b\"}", "invalid unicode code point at line 1 column 13"},
      {"{\"path\":\"a\tb\",\"arg\":\"c\"}",
       "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 11"},
      {"{\"path\":\"a\",\"arg\":\"b\"}\n\n\n x", "trailing characters at line 4 column 2"},
      {R"({"path":18446744073709551616,"arg":"b"})",
       "invalid type: floating point `18446744073709552000.0`, expected a string at line 1 column 28"},
  });
}

TEST(StartParamsReader, RefusesMissingAndRepeatedFieldsWhereTheObjectEnds) {
  expect_refused({
      {R"({"arg":"b"})", "missing field `path` at line 1 column 11"},
      {"{ \n }", "missing field `path` at line 2 column 2"},
      {R"({"Path":"a","arg":"b"})", "missing field `path` at line 1 column 22"},
      {R"({"path":"a","x":[1]})", "missing field `arg` at line 1 column 20"},
      {R"({"arg":"a","path":"b","arg":"c"})", "duplicate field `arg` at line 1 column 27"},
      // The reader has passed the white space after the name, and a closing brace.
      {R"({"path":"a","path" : "b"})", "duplicate field `path` at line 1 column 19"},
      {R"({"path":"a","path" })", "duplicate field `path` at line 1 column 20"},
      {R"({"path":"a","p\u0061th":"b","arg":"c"})", "duplicate field `path` at line 1 column 23"},
  });
}

// The found type is named: boolean and numbers with their text, and map, sequence and null without
// it. The whole body gets "expected struct StartParams", a field gets "expected a string".
TEST(StartParamsReader, NamesTheTypeFoundWhereAStringWasExpected) {
  expect_refused({
      {R"({"path":true,"arg":"b"})", "invalid type: boolean `true`, expected a string at line 1 column 12"},
      {R"({"path":"a","arg":false})", "invalid type: boolean `false`, expected a string at line 1 column 23"},
      {R"({"path":-5,"arg":"b"})", "invalid type: integer `-5`, expected a string at line 1 column 10"},
      {R"({"path":{},"arg":"b"})", "invalid type: map, expected a string at line 1 column 8"},
      {R"([1,"b"])", "invalid type: integer `1`, expected a string at line 1 column 2"},
      {R"(["a",null])", "invalid type: null, expected a string at line 1 column 9"},
      {R"(["a", ["b"]])", "invalid type: sequence, expected a string at line 1 column 6"},
      {R"([{},"b"])", "invalid type: map, expected a string at line 1 column 1"},
      {"5", "invalid type: integer `5`, expected struct StartParams at line 1 column 1"},
      {" -1.25 ", "invalid type: floating point `-1.25`, expected struct StartParams at line 1 column 6"},
      {"true", "invalid type: boolean `true`, expected struct StartParams at line 1 column 4"},
      {"false", "invalid type: boolean `false`, expected struct StartParams at line 1 column 5"},
  });
}

TEST(StartParamsReader, PrintsNumbersAsIntegersOrShortestPlainDoubles) {
  // `{"path":` is 8 bytes and the number ends the reported span, so "0" is reported at column 9
  // and "-0.0" at column 12.
  const auto refusal = [](const std::string& number, const std::string& named) {
    const std::string body = "{\"path\":" + number + ",\"arg\":\"b\"}";
    return Refused{body, "invalid type: " + named + ", expected a string at line 1 column " +
                             std::to_string(8 + number.size())};
  };
  // Values within the 64-bit signed or unsigned range print as integers. Anything else prints as a
  // double in plain notation, with ".0" when it has no fraction. 9007199254740993 lies between two
  // doubles and is read as 9007199254740992.
  expect_refused({
      refusal("0", "integer `0`"),
      refusal("18446744073709551615", "integer `18446744073709551615`"),
      refusal("-9223372036854775808", "integer `-9223372036854775808`"),
      // Beyond the 64-bit ranges, and -0, a number is a double.
      refusal("-9223372036854775809", "floating point `-9223372036854776000.0`"),
      refusal("-18446744073709551616", "floating point `-18446744073709552000.0`"),
      refusal("-0", "floating point `-0.0`"),
      refusal("-0.0", "floating point `-0.0`"),
      refusal("0.1", "floating point `0.1`"),
      refusal("2.5E-3", "floating point `0.0025`"),
      refusal("1e-7", "floating point `0.0000001`"),
      refusal("1e21", "floating point `1000000000000000000000.0`"),
      refusal("123.456e1", "floating point `1234.56`"),
      refusal("1.7976931348623157e308", "floating point `17976931348623157" + repeat('0', 292) + ".0`"),
      refusal("5e-324", "floating point `0." + repeat('0', 323) + "5`"),
      // Read to the nearest double.
      refusal("0.30000000000000004", "floating point `0.30000000000000004`"),
      refusal("9007199254740993.0", "floating point `9007199254740992.0`"),
      refusal("123456789012345678901234567890", "floating point `123456789012345680000000000000.0`"),
      // Too small for a double: zero, keeping the sign.
      refusal("1e-400", "floating point `0.0`"),
      refusal("-1e-400", "floating point `-0.0`"),
      refusal("0e99999999999", "floating point `0.0`"),
      refusal("1e-99999999999", "floating point `0.0`"),
  });
}

// In a field, a number cut off by the end of input gives an EOF message: {"path":1. fails at
// column 10. In a skipped member the same cut gives "invalid number": {"x":1. fails at column 7.
// For 1e99999999999 in a field, the column 20 error falls on the tenth exponent digit.
TEST(StartParamsReader, RefusesMalformedNumbers) {
  expect_refused({
      {R"({"path":1.,"arg":"b"})", "invalid number at line 1 column 11"},
      {R"({"path":1.)", "EOF while parsing a value at line 1 column 10"},
      {R"({"path":1e,"arg":"b"})", "invalid number at line 1 column 11"},
      {R"({"path":1e+,"arg":"b"})", "invalid number at line 1 column 12"},
      {R"({"path":1e)", "EOF while parsing a value at line 1 column 10"},
      {R"({"path":-a})", "invalid number at line 1 column 10"},
      {R"({"path":-)", "EOF while parsing a value at line 1 column 9"},
      {R"({"path":-01})", "invalid number at line 1 column 11"},
      {R"({"path":.5})", "expected value at line 1 column 9"},
      {R"({"path":+1})", "expected value at line 1 column 9"},
      {R"({"path":1e309,"arg":"b"})", "number out of range at line 1 column 13"},
      {R"({"path":-1e400,"arg":"b"})", "number out of range at line 1 column 14"},
      // An exponent beyond 32 bits is refused at the digit that overflows it.
      {R"({"path":1e99999999999,"arg":"b"})", "number out of range at line 1 column 20"},
      // In a skipped member the form is still checked.
      {R"({"x":01})", "invalid number at line 1 column 7"},
      {R"({"x":-})", "invalid number at line 1 column 7"},
      {R"({"x":-)", "invalid number at line 1 column 6"},
      {R"({"x":1.})", "invalid number at line 1 column 8"},
      {R"({"x":1.)", "invalid number at line 1 column 7"},
      {R"({"x":1e})", "invalid number at line 1 column 8"},
      {R"({"x":1E-)", "invalid number at line 1 column 8"},
  });
}

// A misspelt literal is refused at the first byte that differs. In {"path":nul, that is the comma
// at column 12, and in "trux" the x at column 4. A literal cut off by the end of input gives an
// EOF message instead. NaN begins no value, so it fails at its first byte.
TEST(StartParamsReader, RefusesMisspeltLiterals) {
  expect_refused({
      {R"({"path":nul,"arg":"b"})", "expected ident at line 1 column 12"},
      {R"({"path":tru})", "expected ident at line 1 column 12"},
      {"nul", "EOF while parsing a value at line 1 column 3"},
      {"trux", "expected ident at line 1 column 4"},
      {"fals", "EOF while parsing a value at line 1 column 4"},
      {R"({"x":nul})", "expected ident at line 1 column 9"},
      {R"({"x":falze})", "expected ident at line 1 column 9"},
      {R"({"x":NaN})", "expected value at line 1 column 6"},
  });
}

TEST(StartParamsReader, RefusesMalformedStructure) {
  expect_refused({
      {"   ", "EOF while parsing a value at line 1 column 3"},
      {"\n\n", "EOF while parsing a value at line 3 column 0"},
      {"\f{}", "expected value at line 1 column 1"},
      {"{", "EOF while parsing an object at line 1 column 1"},
      {"[", "EOF while parsing a list at line 1 column 1"},
      {R"({"path")", "EOF while parsing an object at line 1 column 7"},
      {R"({"path":)", "EOF while parsing a value at line 1 column 8"},
      {R"({"path":"a",)", "EOF while parsing a value at line 1 column 12"},
      {R"({"path":"a")", "EOF while parsing an object at line 1 column 11"},
      {R"({"path":"ab)", "EOF while parsing a string at line 1 column 11"},
      {R"({"pa)", "EOF while parsing a string at line 1 column 4"},
      {R"(["a",)", "EOF while parsing a value at line 1 column 5"},
      {R"(["a")", "EOF while parsing a list at line 1 column 4"},
      {R"(["a","b",)", "trailing characters at line 1 column 9"},
      {R"(["a" "b"])", "expected `,` or `]` at line 1 column 6"},
      {R"(["a","b" "c"])", "trailing characters at line 1 column 10"},
      {R"(["a",])", "trailing comma at line 1 column 6"},
      {R"([,"a","b"])", "expected value at line 1 column 2"},
      {R"({,"path":"a"})", "key must be a string at line 1 column 2"},
      {R"({"path":"a",,"arg":"b"})", "key must be a string at line 1 column 13"},
      {R"({"path":"a","arg":"b"}})", "trailing characters at line 1 column 23"},
      {R"({"path":"a"]})", "expected `,` or `}` at line 1 column 12"},
      {R"({"path":"a","arg":"b","x":})", "expected value at line 1 column 27"},
      // Inside a skipped member.
      {R"({"path":"a","arg":"b","x":[1 2]})", "expected `,` or `]` at line 1 column 30"},
      {R"({"path":"a","arg":"b","x":{"y" 1}})", "expected `:` at line 1 column 32"},
      {R"({"path":"a","arg":"b","x":{"y":1 "z":2}})", "expected `,` or `}` at line 1 column 34"},
      {R"({"x":[1,]})", "expected value at line 1 column 9"},
      {R"({"x":[,1]})", "expected value at line 1 column 7"},
      {R"({"x":[}])", "expected value at line 1 column 7"},
      {R"({"x":{]})", "key must be a string at line 1 column 7"},
      {R"({"x":{"a":1,}})", "key must be a string at line 1 column 13"},
      {R"({"x":{"a":1]})", "expected `,` or `}` at line 1 column 12"},
      {R"({"x":{1:2}})", "key must be a string at line 1 column 7"},
      {R"({"x":[1,)", "EOF while parsing a value at line 1 column 8"},
      {R"({"x":[1)", "EOF while parsing a list at line 1 column 7"},
      {R"({"x":[)", "EOF while parsing a list at line 1 column 6"},
      {R"({"x":{"a":1)", "EOF while parsing an object at line 1 column 11"},
      {R"({"x":{"a")", "EOF while parsing an object at line 1 column 9"},
      {R"({"x":{)", "EOF while parsing an object at line 1 column 6"},
      {R"({"x":"abc)", "EOF while parsing a string at line 1 column 9"},
  });
}

TEST(StartParamsReader, RefusesFaultyEscapesAndControlCharacters) {
  expect_refused({
      {R"({"path":"\uZZZZ","arg":"b"})", "invalid escape at line 1 column 12"},
      {R"({"path":"\u00G0","arg":"b"})", "invalid escape at line 1 column 14"},
      {R"({"path":"\u12)", "EOF while parsing a string at line 1 column 13"},
      {R"({"path":"\)", "EOF while parsing a string at line 1 column 10"},
      // A lone trailing surrogate is reported right after its digits.
      {R"({"path":"\udc00","arg":"b"})", "lone leading surrogate in hex escape at line 1 column 15"},
      {R"({"path":"\ud800\udbff","arg":"b"})", "lone leading surrogate in hex escape at line 1 column 21"},
      {R"({"path":"\ud800\n","arg":"b"})", "unexpected end of hex escape at line 1 column 17"},
      {R"({"path":"\ud800x","arg":"b"})", "unexpected end of hex escape at line 1 column 16"},
      {R"({"path":"\ud800)", "EOF while parsing a string at line 1 column 15"},
      {R"({"path":"\ud800\)", "EOF while parsing a string at line 1 column 16"},
      {R"({"path":"\ud800\u12)", "EOF while parsing a string at line 1 column 19"},
      {std::string("{\"path\":\"a\0b\",\"arg\":\"c\"}", 24),
       "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 11"},
      {"{\"path\":\"a\nb\",\"arg\":\"c\"}",
       "control character (\\u0000-\\u001F) found while parsing a string at line 2 column 0"},
      // Member names are strings like any other.
      {"{\"pa\x1fth\":\"a\",\"arg\":\"b\"}",
       "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 5"},
      // In a skipped string the position stops before the control character.
      {"{\"x\":\"a\tb\"}", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 7"},
      {R"({"x":"\q"})", "invalid escape at line 1 column 8"},
      {R"({"x":"\u12"})", "invalid escape at line 1 column 11"},
      {R"({"x":"\u1)", "EOF while parsing a string at line 1 column 9"},
  });
}

TEST(StartParamsReader, RefusesInvalidUtf8InDecodedStrings) {
  // `{"path":"` is 9 bytes, so the expected column, 10 plus the raw length, is the closing quote.
  // The string is checked only once it has been read in full; for example, "\xc3" is reported at
  // column 11.
  const auto in_path = [](const std::string& raw) {
    return Refused{"{\"path\":\"" + raw + "\",\"arg\":\"b\"}",
                   "invalid unicode code point at line 1 column " + std::to_string(10 + raw.size())};
  };
  expect_refused({
      in_path("\xc3"),                  // truncated two-byte sequence
      in_path("\xe2\x82"),              // truncated three-byte sequence
      in_path("\xf0\x9d\x84"),          // truncated four-byte sequence
      in_path("\xc3\\u00a9"),           // interrupted by an escape
      in_path("\x80"),                  // stray continuation byte
      in_path("\xc0\x80"),              // overlong NUL
      in_path("\xc1\xbf"),              // overlong two-byte
      in_path("\xe0\x80\xaf"),          // overlong three-byte
      in_path("\xf0\x80\x80\xaf"),      // overlong four-byte
      in_path("\xed\xa0\x80"),          // encoded leading surrogate
      in_path("\xed\xbf\xbf"),          // encoded trailing surrogate
      in_path("\xf4\x90\x80\x80"),      // above U+10FFFF
      in_path("\xf5\x80\x80\x80"),      // lead byte that never occurs
      in_path("\xfe"),
      in_path("ok\xc3\xa9then\xff"),
      {"{\"\xff\":1}", "invalid unicode code point at line 1 column 4"},
      // The whole string is read before its text is checked: a later fault wins.
      {"{\"path\":\"\xff\\q\"}", "invalid escape at line 1 column 12"},
  });
}

TEST(StartParamsReader, QuotesAStringBodyWithEscapes) {
  expect_refused({
      {R"("a\nb\"c\\d\te\rf\u0001g\u007fh\u0085i\u00e9/")",
       R"(invalid type: string "a\nb\"c\\d\te\rf\u{1}g\u{7f}h\u{85}i)"
       "\xc3\xa9"
       R"(/", expected struct StartParams at line 1 column 46)"},
      {R"("\u0000")", R"(invalid type: string "\u{0}", expected struct StartParams at line 1 column 8)"},
      {"\"\xff\"", "invalid unicode code point at line 1 column 3"},
  });
}

TEST(StartParamsReader, CountsLinesAndColumnsInBytes) {
  expect_refused({
      {"{\n\"path\": 5,\n\"arg\":\"b\"}", "invalid type: integer `5`, expected a string at line 2 column 9"},
      {"{\"path\":\"a\",\r\n\"arg\":1}", "invalid type: integer `1`, expected a string at line 2 column 7"},
      {"{\"x\":[\n1,\n2 3]}", "expected `,` or `]` at line 3 column 3"},
      {"{\"x\":\"\n\"}", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 6"},
      {"{\"path\":\"\xc3\xa9\",\n\"arg\":\"\xe2\x82\xac\" x}", "expected `,` or `}` at line 2 column 13"},
      {"\n\n{}\n", "missing field `path` at line 3 column 2"},
  });
}

// The body's object is level 1. The arrays case nests 126 brackets, reaching level 127. In mixed,
// the outer '[' is level 2, the 124 alternating levels reach 126, and the final "[]" is level 127.
TEST(StartParamsReader, AcceptsNestingOneLevelBelowTheLimit) {
  // The body's object is level 1: a skipped member may reach level 127.
  const std::string arrays = "{\"x\":" + repeat('[', 126) + repeat(']', 126) + ",\"path\":\"p\",\"arg\":\"a\"}";
  std::string objects = "{\"path\":\"p\",\"x\":";
  for (int i = 0; i < 126; ++i) objects += "{\"k\":";
  objects += "null" + repeat('}', 126) + ",\"arg\":\"a\"}";
  std::string mixed = "{\"x\":[";
  for (int i = 0; i < 124; ++i) mixed += i % 2 == 0 ? "{\"k\":" : "[1,";
  mixed += "[]";
  for (int i = 123; i >= 0; --i) mixed += i % 2 == 0 ? "}" : "]";
  mixed += "],\"path\":\"p\",\"arg\":\"a\"}";
  expect_accepted({{arrays, "p", "a"}, {objects, "p", "a"}, {mixed, "p", "a"}});
}

// A 127th nested bracket would be level 128, so it is refused where it stands. After the 5 bytes
// of {"x":, that is column 132. Each {"k": is 5 bytes, so the 127th object brace sits at 5 + 126*5
// + 1.
TEST(StartParamsReader, RefusesNestingAtTheLimit) {
  const std::string arrays = "{\"x\":" + repeat('[', 127) + repeat(']', 127) + ",\"path\":\"p\",\"arg\":\"a\"}";
  std::string objects = "{\"x\":";
  for (int i = 0; i < 127; ++i) objects += "{\"k\":";
  objects += "null" + repeat('}', 127) + "}";
  // Far deeper than the limit: refused at the same place, without exhausting anything.
  const std::string deep = "{\"x\":" + repeat('[', 1'000'000);
  expect_refused({
      {arrays, "recursion limit exceeded at line 1 column 132"},
      {objects, "recursion limit exceeded at line 1 column " + std::to_string(5 + 126 * 5 + 1)},
      {"{\"x\":\n" + repeat('[', 127), "recursion limit exceeded at line 2 column 127"},
      {deep, "recursion limit exceeded at line 1 column 132"},
  });
}

}  // namespace
}  // namespace helper
