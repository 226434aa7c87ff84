// Method dispatch on "glimmer": "getPlatformVersion" whatever its arguments,
// exact name matching, and messages that never reach the plug-in.
#include <flutter/encodable_value.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "plugin_test_fixture.h"

namespace glimmer_test {
namespace {

using flutter::EncodableList;
using flutter::EncodableMap;
using flutter::EncodableValue;
using test_support::MethodReply;

constexpr char kGetPlatformVersion[] = "getPlatformVersion";

// The answer expected for this process, from the version GetVersionExW reports,
// which is subject to the same manifest rules as the plug-in's check.
std::string ExpectedVersionText() {
  OSVERSIONINFOW info = {};
  info.dwOSVersionInfoSize = sizeof(info);
  EXPECT_TRUE(GetVersionExW(&info));
  auto at_least = [&info](DWORD major, DWORD minor) {
    return info.dwMajorVersion > major ||
           (info.dwMajorVersion == major && info.dwMinorVersion >= minor);
  };
  if (at_least(10, 0)) return "Windows 10+";
  if (at_least(6, 2)) return "Windows 8";
  if (at_least(6, 1)) return "Windows 7";
  return "Windows ";
}

TEST_F(GlimmerPluginTest,
       GetPlatformVersionAnswersTheSameWhateverTheArguments) {
  test_support::Engine* engine = AddEngine();
  const std::string expected = ExpectedVersionText();
  const std::vector<EncodableValue> arguments = {
      EncodableValue(),
      EncodableValue("windows"),
      EncodableValue(int32_t{10}),
      EncodableValue(2.5),
      EncodableValue(EncodableList{EncodableValue(true), EncodableValue()}),
      EncodableValue(EncodableMap{
          {EncodableValue("version"), EncodableValue(int64_t{7})}}),
  };
  for (const EncodableValue& argument : arguments) {
    MethodReply reply =
        engine->CallMethod(kChannelName, kGetPlatformVersion, argument);
    EXPECT_EQ(reply.kind, MethodReply::Kind::kSuccess) << reply;
    EXPECT_EQ(reply.response_count, 1u);
    EXPECT_EQ(reply.value, EncodableValue(expected))
        << "with arguments " << test_support::Describe(argument);
  }
  EXPECT_TRUE(engine->SentMessages().empty());
}

class NotImplementedNameTest
    : public GlimmerPluginTest,
      public ::testing::WithParamInterface<std::string> {};

TEST_P(NotImplementedNameTest, IsAnsweredAsNotImplemented) {
  test_support::Engine* engine = AddEngine();
  MethodReply reply =
      engine->CallMethod(kChannelName, GetParam(), EncodableValue());
  EXPECT_EQ(reply.kind, MethodReply::Kind::kNotImplemented) << reply;
  EXPECT_EQ(reply.response_count, 1u);
}

INSTANTIATE_TEST_SUITE_P(
    OtherNames, NotImplementedNameTest,
    ::testing::Values("getplatformversion", "GETPLATFORMVERSION",
                      "getPlatformVersion ", " getPlatformVersion",
                      "getPlatformVersio", "getPlatform", "",
                      std::string("getPlatformVersion\0", 19),
                      "taskbarCreated"),
    [](const ::testing::TestParamInfo<std::string>& info) {
      return "Case" + std::to_string(info.index);
    });

TEST_F(GlimmerPluginTest,
       UndecodableMessagesAreNotImplementedAndNeverReachThePlugin) {
  test_support::Engine* engine = AddEngine();
  // Near-misses of a "getPlatformVersion" call: were any of them passed on, the
  // plug-in would answer it with success.
  const std::vector<uint8_t> name = {0x07, 0x12, 'g', 'e', 't', 'P', 'l',
                                     'a',  't',  'f', 'o', 'r', 'm', 'V',
                                     'e',  'r',  's', 'i', 'o', 'n'};
  auto with = [&name](std::vector<uint8_t> tail) {
    std::vector<uint8_t> message = name;
    message.insert(message.end(), tail.begin(), tail.end());
    return message;
  };
  std::vector<uint8_t> name_as_bytes = with({0x00});
  name_as_bytes[0] = 0x08;
  const std::vector<std::vector<uint8_t>> undecodable = {
      {},
      name,                     // no arguments
      with({0x00, 0x00}),       // a byte after the arguments
      with({0x0F}),             // arguments of an unknown type
      with({0x07, 0x05, 'x'}),  // arguments cut short
      name_as_bytes,            // the name as a byte list
  };
  for (const std::vector<uint8_t>& message : undecodable) {
    MethodReply reply = engine->Deliver(kChannelName, message);
    EXPECT_EQ(reply.kind, MethodReply::Kind::kNotImplemented)
        << reply << " for " << ::testing::PrintToString(message);
    EXPECT_EQ(reply.response_count, 1u);
  }
  // The well-formed call still gets its answer.
  EXPECT_EQ(engine->Deliver(kChannelName, with({0x00})).kind,
            MethodReply::Kind::kSuccess);
}

}  // namespace
}  // namespace glimmer_test
