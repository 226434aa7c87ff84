// The standard method codec: calls and envelopes against hand-written bytes,
// and the malformed ones it must refuse.
#include <flutter/encodable_value.h>
#include <flutter/method_call.h>
#include <flutter/method_result_functions.h>
#include <flutter/standard_method_codec.h>
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "test_bytes.h"

namespace {

using flutter::EncodableList;
using flutter::EncodableMap;
using flutter::EncodableValue;
using flutter::MethodCall;
using test_bytes::Bytes;
using test_bytes::operator+;
using test_bytes::Repeat;
using test_bytes::Text;

// All tests share the one standard method codec instance.
const flutter::StandardMethodCodec& Codec() {
  return flutter::StandardMethodCodec::GetInstance();
}

// A method call is encoded as the method name, written as a string value, followed by the
// arguments as one value.
struct CallCase {
  const char* name;
  std::string method;
  EncodableValue arguments;
  Bytes encoded;
};

// Example: TaskbarCreated is the string tag 07, its length 0E (14 bytes of name), the name itself,
// then 00 for null arguments. In DoubleArgument the name takes offsets 0 to 2 and the double's tag
// is at 3, so four zero bytes pad the double to offset 8.
std::vector<CallCase> CallCases() {
  return {
      {"TaskbarCreated", "taskbarCreated", EncodableValue(),
       Bytes{0x07, 0x0E} + Text("taskbarCreated") + Bytes{0x00}},
      {"GetPlatformVersion", "getPlatformVersion", EncodableValue(),
       Bytes{0x07, 0x12} + Text("getPlatformVersion") + Bytes{0x00}},
      {"EmptyName", "", EncodableValue(), {0x07, 0x00, 0x00}},
      {"Int32Argument",
       "m",
       EncodableValue(int32_t{42}),
       {0x07, 0x01, 'm', 0x03, 0x2A, 0x00, 0x00, 0x00}},
      // The double aligns to 8 counted from the start of the whole call.
      {"DoubleArgument", "m", EncodableValue(0.1),
       Bytes{0x07, 0x01, 'm', 0x06, 0x00, 0x00, 0x00, 0x00} +
           Bytes{0x9A, 0x99, 0x99, 0x99, 0x99, 0x99, 0xB9, 0x3F}},
      {"MapArgument", "set",
       EncodableValue(
           EncodableMap{{EncodableValue("on"), EncodableValue(true)}}),
       Bytes{0x07, 0x03} + Text("set") +
           Bytes{0x0D, 0x01, 0x07, 0x02, 'o', 'n', 0x01}},
  };
}

class MethodCallEncodingTest : public ::testing::TestWithParam<CallCase> {};

TEST_P(MethodCallEncodingTest, EncodesToTheWrittenBytes) {
  const CallCase& test_case = GetParam();
  // The arguments are copied into a new heap value because MethodCall owns its arguments.
  MethodCall<> call(test_case.method,
                    std::make_unique<EncodableValue>(test_case.arguments));
  std::unique_ptr<std::vector<uint8_t>> encoded =
      Codec().EncodeMethodCall(call);
  ASSERT_NE(encoded, nullptr);
  EXPECT_EQ(*encoded, test_case.encoded);
}

TEST_P(MethodCallEncodingTest, DecodesTheWrittenBytes) {
  const CallCase& test_case = GetParam();
  std::unique_ptr<MethodCall<>> call =
      Codec().DecodeMethodCall(test_case.encoded);
  ASSERT_NE(call, nullptr);
  EXPECT_EQ(call->method_name(), test_case.method);
  // A null argument decodes to a non-null pointer holding a null value, not to a missing pointer.
  ASSERT_NE(call->arguments(), nullptr);
  EXPECT_EQ(*call->arguments(), test_case.arguments);
}

INSTANTIATE_TEST_SUITE_P(Calls, MethodCallEncodingTest,
                         ::testing::ValuesIn(CallCases()),
                         [](const ::testing::TestParamInfo<CallCase>& info) {
                           return std::string(info.param.name);
                         });

TEST(StandardMethodCodecTest, CallWithoutArgumentsSendsNull) {
  MethodCall<> call("m", nullptr);
  // Passing no arguments encodes the same as an explicit null: one 00 after the name.
  EXPECT_EQ(*Codec().EncodeMethodCall(call), (Bytes{0x07, 0x01, 'm', 0x00}));
}

struct UndecodableCall {
  const char* name;
  Bytes message;
};

class UndecodableCallTest : public ::testing::TestWithParam<UndecodableCall> {};

TEST_P(UndecodableCallTest, DoesNotDecode) {
  EXPECT_EQ(Codec().DecodeMethodCall(GetParam().message), nullptr);
}

// Refused forms: the name must be a string, an arguments value must follow it, and nothing may
// come after the arguments.
INSTANTIATE_TEST_SUITE_P(
    Refused, UndecodableCallTest,
    ::testing::Values(
        UndecodableCall{"Empty", {}},
        UndecodableCall{"NoArguments", {0x07, 0x01, 'm'}},
        UndecodableCall{"NameIsAnInteger", {0x03, 0x01, 0, 0, 0, 0x00}},
        UndecodableCall{"NameIsNull", {0x00, 0x00}},
        UndecodableCall{"TrailingByte", {0x07, 0x01, 'm', 0x00, 0x00}},
        UndecodableCall{"NameTruncated", {0x07, 0x05, 'm', 0x00}},
        UndecodableCall{"UnknownArgumentType", {0x07, 0x01, 'm', 0x0F}}),
    [](const ::testing::TestParamInfo<UndecodableCall>& info) {
      return std::string(info.param.name);
    });

TEST(StandardMethodCodecTest, SuccessEnvelopes) {
  EncodableValue text("Windows 10+");
  // A success envelope is 00 followed by the result value; with no result the value is null, so
  // the envelope is 00 00.
  EXPECT_EQ(*Codec().EncodeSuccessEnvelope(&text),
            (Bytes{0x00, 0x07, 0x0B} + Text("Windows 10+")));
  EXPECT_EQ(*Codec().EncodeSuccessEnvelope(), (Bytes{0x00, 0x00}));
}

TEST(StandardMethodCodecTest, ErrorEnvelopes) {
  EncodableValue details(int32_t{1});
  EXPECT_EQ(*Codec().EncodeErrorEnvelope("bad", "oops", &details),
            (Bytes{0x01, 0x07, 0x03} + Text("bad") + Bytes{0x07, 0x04} +
             Text("oops") + Bytes{0x03, 0x01, 0x00, 0x00, 0x00}));
  // Leaving out the message and details writes each as null (00), not as an empty string.
  EXPECT_EQ(*Codec().EncodeErrorEnvelope("bad"),
            (Bytes{0x01, 0x07, 0x03} + Text("bad") + Bytes{0x00, 0x00}));
}

// What a decoded envelope did to its result object.
struct Answer {
  // Counts callbacks so a test can check that exactly one fired.
  int answers = 0;
  std::string kind;
  // Holds the success result or the error details, whichever callback ran.
  EncodableValue value;
  std::string code;
  std::string message;
};

// Wraps three recording lambdas in a result object and decodes the envelope into it. Callbacks
// must fire before the decode call returns, because they capture the local answer by reference. A
// refused envelope returns nullopt and must not have fired any callback.
std::optional<Answer> DecodeEnvelope(const Bytes& envelope) {
  Answer answer;
  flutter::MethodResultFunctions<> result(
      [&](const EncodableValue* value) {
        ++answer.answers;
        answer.kind = "success";
        if (value) answer.value = *value;
      },
      [&](const std::string& code, const std::string& message,
          const EncodableValue* details) {
        ++answer.answers;
        answer.kind = "error";
        answer.code = code;
        answer.message = message;
        if (details) answer.value = *details;
      },
      [&] {
        ++answer.answers;
        answer.kind = "not implemented";
      });
  if (!Codec().DecodeAndProcessResponseEnvelope(envelope.data(),
                                                envelope.size(), &result)) {
    EXPECT_EQ(answer.answers, 0) << "a refused envelope must not answer";
    return std::nullopt;
  }
  return answer;
}

TEST(StandardMethodCodecTest, DecodesSuccessEnvelope) {
  std::optional<Answer> answer =
      DecodeEnvelope(Bytes{0x00, 0x07, 0x02} + Text("ok"));
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->answers, 1);
  EXPECT_EQ(answer->kind, "success");
  EXPECT_EQ(answer->value, EncodableValue("ok"));
}

TEST(StandardMethodCodecTest, DecodesErrorEnvelopeWithAndWithoutStackTrace) {
  Bytes error = Bytes{0x01, 0x07, 0x01, 'E', 0x07, 0x02} + Text("no") +
                Bytes{0x03, 0x05, 0x00, 0x00, 0x00};
  // The stack trace after the details may be absent, a string or a null, and all three must give
  // the same error.
  for (const Bytes& envelope :
       {error, error + Bytes{0x07, 0x01, 's'}, error + Bytes{0x00}}) {
    std::optional<Answer> answer = DecodeEnvelope(envelope);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->answers, 1);
    EXPECT_EQ(answer->kind, "error");
    EXPECT_EQ(answer->code, "E");
    EXPECT_EQ(answer->message, "no");
    EXPECT_EQ(answer->value, EncodableValue(int32_t{5}));
  }
}

TEST(StandardMethodCodecTest, RefusesMalformedEnvelopes) {
  // Refused in order: empty; a first byte that is neither 00 nor 01; success with no value;
  // success with a trailing byte; an error code that is an integer; an error message that is an
  // integer; and an integer where the stack trace goes.
  const std::vector<Bytes> malformed = {
      {},
      {0x02},
      {0x00},
      {0x00, 0x00, 0x00},
      {0x01, 0x03, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00},
      {0x01, 0x07, 0x01, 'E', 0x03, 0x01, 0x00, 0x00, 0x00, 0x00},
      {0x01, 0x07, 0x01, 'E', 0x00, 0x00, 0x03, 0x01, 0x00, 0x00, 0x00},
  };
  for (const Bytes& envelope : malformed) {
    EXPECT_FALSE(DecodeEnvelope(envelope))
        << ::testing::PrintToString(envelope);
  }
}

}  // namespace
