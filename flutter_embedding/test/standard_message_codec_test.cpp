// Round trips of every standard type through the standard message codec, byte
// for byte against encodings written out from Flutter's published format, and
// the malformed messages it must refuse.
#include <flutter/encodable_value.h>
#include <flutter/standard_message_codec.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "test_bytes.h"

namespace {

using flutter::EncodableList;
using flutter::EncodableMap;
using flutter::EncodableValue;
using test_bytes::Bytes;
using test_bytes::operator+;
using test_bytes::Repeat;
using test_bytes::Text;

// Little-endian IEEE 754 forms of the doubles and floats used below.
const Bytes kDoubleOne = {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xF0, 0x3F};
const Bytes kDoubleTenth = {0x9A, 0x99, 0x99, 0x99, 0x99, 0x99, 0xB9, 0x3F};
const Bytes kDoubleOneAndAHalf = {0x00, 0x00, 0x00, 0x00,
                                  0x00, 0x00, 0xF8, 0x3F};
const Bytes kDoubleTwo = {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x40};
const Bytes kDoubleMinusHalf = {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xE0, 0xBF};
const Bytes kFloatOne = {0x00, 0x00, 0x80, 0x3F};
const Bytes kFloatMinusTwoAndAHalf = {0x00, 0x00, 0x20, 0xC0};

// One value paired with its exact encoding, checked in both directions. The name becomes the test
// name, so it must be unique and made only of letters, digits and underscores.
struct RoundTripCase {
  const char* name;
  EncodableValue value;
  Bytes encoded;
};

// Each encoding starts with one type byte. Fixed-width integers are little-endian two's
// complement, so int32 −2 is FE FF FF FF. Sizes below 254 take one byte. Size 254 is the marker FE
// followed by 254 as 16 bits, FE 00. Size 65536 is too big for 16 bits, so it takes the marker FF
// followed by 00 00 01 00.
std::vector<RoundTripCase> RoundTripCases() {
  // Padding example: in ListWithAlignedDouble the list tag, size and null take offsets 0 to 2, and
  // the double's tag is at 3. Offsets 4 to 7 are zero padding, so the double starts at 8. In
  // Nested the double's tag lands at offset 9, so six zeros pad it to 16.
  return {
      {"Null", EncodableValue(), {0x00}},
      {"True", EncodableValue(true), {0x01}},
      {"False", EncodableValue(false), {0x02}},
      {"Int32One", EncodableValue(int32_t{1}), {0x03, 0x01, 0x00, 0x00, 0x00}},
      {"Int32MinusTwo",
       EncodableValue(int32_t{-2}),
       {0x03, 0xFE, 0xFF, 0xFF, 0xFF}},
      {"Int32Max",
       EncodableValue(std::numeric_limits<int32_t>::max()),
       {0x03, 0xFF, 0xFF, 0xFF, 0x7F}},
      {"Int64",
       EncodableValue(int64_t{0x0102030405060708}),
       {0x04, 0x08, 0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x01}},
      // The kind is kept even when the value would fit 32 bits.
      {"Int64One",
       EncodableValue(int64_t{1}),
       {0x04, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}},
      {"Int64Min",
       EncodableValue(std::numeric_limits<int64_t>::min()),
       {0x04, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x80}},
      // A double starts at the next multiple of 8 from the message's start.
      {"DoubleOne", EncodableValue(1.0),
       Bytes{0x06} + Repeat(0, 7) + kDoubleOne},
      {"DoubleTenth", EncodableValue(0.1),
       Bytes{0x06} + Repeat(0, 7) + kDoubleTenth},
      {"DoubleMinusHalf", EncodableValue(-0.5),
       Bytes{0x06} + Repeat(0, 7) + kDoubleMinusHalf},
      {"StringEmpty", EncodableValue(std::string()), {0x07, 0x00}},
      {"String", EncodableValue("hello"), Bytes{0x07, 0x05} + Text("hello")},
      {"StringUtf8",
       EncodableValue("h\xC3\xA9"),
       {0x07, 0x03, 0x68, 0xC3, 0xA9}},
      // Sizes up to 253 take one byte, then 254 and two bytes, then 255 and
      // four.
      {"String253", EncodableValue(std::string(253, 'a')),
       Bytes{0x07, 0xFD} + Repeat('a', 253)},
      {"String254", EncodableValue(std::string(254, 'a')),
       Bytes{0x07, 0xFE, 0xFE, 0x00} + Repeat('a', 254)},
      {"String65535", EncodableValue(std::string(65535, 'b')),
       Bytes{0x07, 0xFE, 0xFF, 0xFF} + Repeat('b', 65535)},
      {"String65536", EncodableValue(std::string(65536, 'c')),
       Bytes{0x07, 0xFF, 0x00, 0x00, 0x01, 0x00} + Repeat('c', 65536)},
      {"Uint8List",
       EncodableValue(std::vector<uint8_t>{1, 2, 255}),
       {0x08, 0x03, 0x01, 0x02, 0xFF}},
      {"Uint8ListEmpty", EncodableValue(std::vector<uint8_t>{}), {0x08, 0x00}},
      // Typed lists align their elements to the element width after the size.
      {"Int32List",
       EncodableValue(std::vector<int32_t>{1, -1}),
       {0x09, 0x02, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF,
        0xFF}},
      {"Int32ListEmpty",
       EncodableValue(std::vector<int32_t>{}),
       {0x09, 0x00, 0x00, 0x00}},
      {"Int64List", EncodableValue(std::vector<int64_t>{1, -2}),
       Bytes{0x0A, 0x02} + Repeat(0, 6) + Bytes{0x01, 0, 0, 0, 0, 0, 0, 0} +
           Bytes{0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
      {"Float64List", EncodableValue(std::vector<double>{1.0, 2.0}),
       Bytes{0x0B, 0x02} + Repeat(0, 6) + kDoubleOne + kDoubleTwo},
      {"Float32List", EncodableValue(std::vector<float>{1.0f, -2.5f}),
       Bytes{0x0E, 0x02, 0x00, 0x00} + kFloatOne + kFloatMinusTwoAndAHalf},
      {"List",
       EncodableValue(EncodableList{EncodableValue(int32_t{1}),
                                    EncodableValue("a"), EncodableValue(),
                                    EncodableValue(true)}),
       {0x0C, 0x04, 0x03, 0x01, 0x00, 0x00, 0x00, 0x07, 0x01, 'a', 0x00, 0x01}},
      {"ListEmpty", EncodableValue(EncodableList{}), {0x0C, 0x00}},
      // Alignment counts from the message's start, not the element's.
      {"ListWithAlignedDouble",
       EncodableValue(EncodableList{EncodableValue(), 1.5}),
       Bytes{0x0C, 0x02, 0x00, 0x06} + Repeat(0, 4) + kDoubleOneAndAHalf},
      {"ListWithAlignedInt32List",
       EncodableValue(EncodableList{true, std::vector<int32_t>{7}}),
       Bytes{0x0C, 0x02, 0x01, 0x09, 0x01} + Repeat(0, 3) +
           Bytes{0x07, 0x00, 0x00, 0x00}},
      {"ListOf254Nulls", EncodableValue(EncodableList(254, EncodableValue())),
       Bytes{0x0C, 0xFE, 0xFE, 0x00} + Repeat(0x00, 254)},
      // Map entries go out in key order: kinds by their place, then values.
      {"Map",
       EncodableValue(
           EncodableMap{{EncodableValue("b"), EncodableValue(int32_t{2})},
                        {EncodableValue("a"), EncodableValue(false)}}),
       {0x0D, 0x02, 0x07, 0x01, 'a', 0x02, 0x07, 0x01, 'b', 0x03, 0x02, 0x00,
        0x00, 0x00}},
      {"MapKeysOfTwoKinds",
       EncodableValue(
           EncodableMap{{EncodableValue("k"), EncodableValue(EncodableList{})},
                        {EncodableValue(int32_t{1}), EncodableValue("x")}}),
       {0x0D, 0x02, 0x03, 0x01, 0x00, 0x00, 0x00, 0x07, 0x01, 'x', 0x07, 0x01,
        'k', 0x0C, 0x00}},
      {"MapWithAlignedDouble",
       EncodableValue(EncodableMap{{EncodableValue("d"), 0.1}}),
       Bytes{0x0D, 0x01, 0x07, 0x01, 'd', 0x06, 0x00, 0x00} + kDoubleTenth},
      {"MapEmpty", EncodableValue(EncodableMap{}), {0x0D, 0x00}},
      {"Nested",
       EncodableValue(EncodableList{
           EncodableMap{{EncodableValue("k"),
                         EncodableValue(EncodableList{EncodableValue(1.0)})}}}),
       Bytes{0x0C, 0x01, 0x0D, 0x01, 0x07, 0x01, 'k', 0x0C, 0x01, 0x06} +
           Repeat(0, 6) + kDoubleOne},
  };
}

class RoundTripTest : public ::testing::TestWithParam<RoundTripCase> {};

// The comparison is byte for byte, so padding zeros and the choice of size marker must match
// exactly.
TEST_P(RoundTripTest, EncodesToTheWrittenBytes) {
  const RoundTripCase& test_case = GetParam();
  std::unique_ptr<std::vector<uint8_t>> encoded =
      flutter::StandardMessageCodec::GetInstance().EncodeMessage(
          test_case.value);
  ASSERT_NE(encoded, nullptr);
  EXPECT_EQ(*encoded, test_case.encoded);
}

// Checking the kind first reports a mismatch such as Int64One coming back as a 32-bit value as
// differing indexes, not only as unequal values.
TEST_P(RoundTripTest, DecodesTheWrittenBytesToTheValue) {
  const RoundTripCase& test_case = GetParam();
  std::unique_ptr<EncodableValue> decoded =
      flutter::StandardMessageCodec::GetInstance().DecodeMessage(
          test_case.encoded);
  ASSERT_NE(decoded, nullptr);
  EXPECT_EQ(decoded->index(), test_case.value.index());
  EXPECT_EQ(*decoded, test_case.value);
}

// The name function turns each case's name into its test name; gtest refuses duplicate or
// non-identifier names.
INSTANTIATE_TEST_SUITE_P(
    StandardTypes, RoundTripTest, ::testing::ValuesIn(RoundTripCases()),
    [](const ::testing::TestParamInfo<RoundTripCase>& info) {
      return std::string(info.param.name);
    });

// A message the decoder must refuse as a whole.
struct MalformedCase {
  const char* name;
  Bytes message;
};

// Too deep to decode: lists of one list, 300 levels down.
Bytes DeeplyNestedLists() {
  // Each level adds a list tag and a size of one, and the innermost element is a null. 300 levels
  // make a 601-byte message that is well formed except for its depth.
  Bytes message;
  for (int i = 0; i < 300; ++i) message = message + Bytes{0x0C, 0x01};
  return message + Bytes{0x00};
}

// Examples: DoubleMissingPadding puts the double right after its tag, so padding to offset 8
// leaves one byte where eight are needed. Int32ListShort claims two elements but, after padding to
// offset 4, has room for one. TruncatedSizeMarker has FE with only one of its two size bytes.
// TrailingByte is a complete null followed by an extra byte.
std::vector<MalformedCase> MalformedCases() {
  return {
      {"Empty", {}},
      {"UnknownType", {0x0F}},
      {"TypeByteFF", {0xFF}},
      {"LargeIntegerAsText", {0x05, 0x01, '1'}},
      {"TruncatedInt32", {0x03, 0x01, 0x00}},
      {"TruncatedInt64", {0x04, 0x01, 0x00, 0x00, 0x00}},
      {"DoubleMissingPadding",
       {0x06, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xF0, 0x3F}},
      {"StringLongerThanMessage", {0x07, 0x05, 'a'}},
      {"TruncatedSizeMarker", {0x07, 0xFE, 0x01}},
      {"HugeByteListSize", {0x08, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
      {"Int32ListShort", {0x09, 0x02, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00}},
      {"ListShort", {0x0C, 0x03, 0x00, 0x00}},
      {"MapMissingValue", {0x0D, 0x01, 0x00}},
      {"TrailingByte", {0x00, 0x00}},
      {"TooDeep", DeeplyNestedLists()},
  };
}

class MalformedMessageTest : public ::testing::TestWithParam<MalformedCase> {};

// Refusal means a null result, never a partly decoded value.
TEST_P(MalformedMessageTest, DoesNotDecode) {
  EXPECT_EQ(flutter::StandardMessageCodec::GetInstance().DecodeMessage(
                GetParam().message),
            nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    Refused, MalformedMessageTest, ::testing::ValuesIn(MalformedCases()),
    [](const ::testing::TestParamInfo<MalformedCase>& info) {
      return std::string(info.param.name);
    });

// 200 levels of lists plus a null make 401 bytes. Since this decodes and 300 levels do not, the
// depth limit lies between the two.
TEST(StandardMessageCodecTest, NestingJustWithinTheLimitDecodes) {
  Bytes message;
  for (int i = 0; i < 200; ++i) message = message + Bytes{0x0C, 0x01};
  message = message + Bytes{0x00};
  EXPECT_NE(flutter::StandardMessageCodec::GetInstance().DecodeMessage(message),
            nullptr);
}

// GetInstance with no serializer and with the standard serializer must return the same shared
// codec.
TEST(StandardMessageCodecTest, GetInstanceIsShared) {
  EXPECT_EQ(&flutter::StandardMessageCodec::GetInstance(),
            &flutter::StandardMessageCodec::GetInstance(
                &flutter::StandardCodecSerializer::GetInstance()));
}

}  // namespace
