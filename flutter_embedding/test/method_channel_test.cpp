// MethodChannel over a real engine messenger: dispatch to the handler, replies,
// undecodable messages, and calls towards Dart with and without a reply.
#include <flutter/encodable_value.h>
#include <flutter/method_channel.h>
#include <flutter/method_result_functions.h>
#include <flutter/plugin_registrar_windows.h>
#include <flutter/standard_method_codec.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "test_bytes.h"
#include "test_engine_client.h"

namespace {

using flutter::EncodableList;
using flutter::EncodableValue;
using flutter::MethodCall;
using flutter::MethodChannel;
using flutter::MethodResult;
using test_bytes::Bytes;
using test_bytes::operator+;
using test_bytes::Text;
using test_support::MethodReply;

constexpr char kChannel[] = "embedding_test";

class MethodChannelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // An ASSERT in SetUp stops the test before anything uses an engine that was never created.
    ASSERT_TRUE(engine_.created()) << "the engine window needs a display";
    // The manager supplies the Windows wrapper for the engine's registrar. The channel uses its
    // messenger and the shared standard method codec, so every test here speaks the standard
    // encoding.
    registrar_ = flutter::PluginRegistrarManager::GetInstance()
                     ->GetRegistrar<flutter::PluginRegistrarWindows>(
                         engine_.registrar());
    channel_ = std::make_unique<MethodChannel<>>(
        registrar_->messenger(), kChannel,
        &flutter::StandardMethodCodec::GetInstance());
  }

  // Installs a handler that records each call and answers with |answer|.
  void HandleWith(std::function<void(MethodResult<>&)> answer) {
    // Method names and arguments are copied, with missing arguments recorded as null, so tests can
    // inspect them after the call has returned.
    channel_->SetMethodCallHandler(
        [this, answer](const MethodCall<>& call,
                       std::unique_ptr<MethodResult<>> result) {
          calls_.push_back(call.method_name());
          arguments_.push_back(call.arguments() ? *call.arguments()
                                                : EncodableValue());
          answer(*result);
        });
  }

  // Declared first, the engine is destroyed last, after the channel built on its messenger.
  test_support::Engine engine_;
  flutter::PluginRegistrarWindows* registrar_ = nullptr;
  std::unique_ptr<MethodChannel<>> channel_;
  std::vector<std::string> calls_;
  std::vector<EncodableValue> arguments_;
};

TEST_F(MethodChannelTest, HandlerGetsTheCallAndItsAnswerIsTheReply) {
  HandleWith([](MethodResult<>& result) {
    result.Success(EncodableValue(int32_t{5}));
  });
  EncodableValue arguments(
      EncodableList{EncodableValue("x"), EncodableValue(2.5)});

  MethodReply reply = engine_.CallMethod(kChannel, "doIt", arguments);

  EXPECT_EQ(reply.kind, MethodReply::Kind::kSuccess) << reply;
  // A response_count of 1 shows that exactly one reply went back for the message.
  EXPECT_EQ(reply.response_count, 1u);
  EXPECT_EQ(reply.value, EncodableValue(int32_t{5}));
  ASSERT_EQ(calls_.size(), 1u);
  EXPECT_EQ(calls_[0], "doIt");
  EXPECT_EQ(arguments_[0], arguments);
}

TEST_F(MethodChannelTest, ErrorAnswerCarriesCodeMessageAndDetails) {
  HandleWith([](MethodResult<>& result) {
    result.Error("code", "message", EncodableValue(int32_t{3}));
  });
  MethodReply reply = engine_.CallMethod(kChannel, "m", EncodableValue());
  EXPECT_EQ(reply.kind, MethodReply::Kind::kError) << reply;
  EXPECT_EQ(reply.error_code, "code");
  EXPECT_EQ(reply.error_message, "message");
  EXPECT_EQ(reply.value, EncodableValue(int32_t{3}));
}

TEST_F(MethodChannelTest, NotImplementedIsTheEmptyReply) {
  HandleWith([](MethodResult<>& result) { result.NotImplemented(); });
  MethodReply reply = engine_.CallMethod(kChannel, "m", EncodableValue());
  EXPECT_EQ(reply.kind, MethodReply::Kind::kNotImplemented) << reply;
  EXPECT_EQ(reply.response_count, 1u);
}

TEST_F(MethodChannelTest,
       UndecodableMessagesAreNotImplementedAndNeverReachTheHandler) {
  HandleWith([](MethodResult<>& result) { result.Success(); });
  // Each input fails a different check in DecodeMethodCallInternal. The first has no bytes at all,
  // and the second has type 15, which has no case. The third is a name "m" with nothing after it.
  // The fourth is an int32 name (0x03 and four bytes) followed by null arguments, rejected because
  // the name is not a string. The last is a valid call "m" with null arguments plus one trailing
  // byte.
  const std::vector<Bytes> undecodable = {
      {},
      {0x0F},
      {0x07, 0x01, 'm'},
      {0x03, 0x01, 0x00, 0x00, 0x00, 0x00},
      Bytes{0x07, 0x01, 'm', 0x00, 0x00},
  };
  for (const Bytes& message : undecodable) {
    MethodReply reply = engine_.Deliver(kChannel, message);
    EXPECT_EQ(reply.kind, MethodReply::Kind::kNotImplemented)
        << reply << " for " << ::testing::PrintToString(message);
    EXPECT_EQ(reply.response_count, 1u);
  }
  EXPECT_TRUE(calls_.empty());
}

TEST_F(MethodChannelTest, UnansweredCallGetsTheEmptyReplyWhenItsResultGoes) {
  // The handler drops its result without answering. The test expects a single not-implemented
  // reply even so, sent when the result is destroyed.
  channel_->SetMethodCallHandler(
      [](const MethodCall<>&, std::unique_ptr<MethodResult<>>) {});
  MethodReply reply = engine_.CallMethod(kChannel, "m", EncodableValue());
  EXPECT_EQ(reply.kind, MethodReply::Kind::kNotImplemented) << reply;
  EXPECT_EQ(reply.response_count, 1u);
}

TEST_F(MethodChannelTest, OnlyTheFirstAnswerIsSent) {
  HandleWith([](MethodResult<>& result) {
    // Later answers on the same result are ignored, and response_count shows that no second reply
    // went out.
    result.Success(EncodableValue("first"));
    result.NotImplemented();
    result.Error("late");
  });
  MethodReply reply = engine_.CallMethod(kChannel, "m", EncodableValue());
  EXPECT_EQ(reply.response_count, 1u);
  EXPECT_EQ(reply.kind, MethodReply::Kind::kSuccess) << reply;
  EXPECT_EQ(reply.value, EncodableValue("first"));
}

TEST_F(MethodChannelTest, HandlerStaysWithTheMessengerAfterTheChannelIsGone) {
  HandleWith(
      [](MethodResult<>& result) { result.Success(EncodableValue(true)); });
  // Destroying the channel leaves the handler registered with the messenger. The handler captures
  // the fixture, not the channel, so calls_ stays valid.
  channel_.reset();
  MethodReply reply = engine_.CallMethod(kChannel, "m", EncodableValue());
  EXPECT_EQ(reply.kind, MethodReply::Kind::kSuccess) << reply;
  EXPECT_EQ(calls_.size(), 1u);
}

TEST_F(MethodChannelTest, EmptyHandlerRemovesTheHandler) {
  HandleWith([](MethodResult<>& result) { result.Success(); });
  // A null handler removes the messenger callback, so the engine reports no handler at all rather
  // than a not-implemented reply.
  channel_->SetMethodCallHandler(nullptr);
  EXPECT_EQ(engine_.CallMethod(kChannel, "m", EncodableValue()).kind,
            MethodReply::Kind::kNoHandler);
  EXPECT_TRUE(calls_.empty());
}

TEST_F(MethodChannelTest, InvokeWithoutResultSendsTheCallWithNoReplyCallback) {
  channel_->InvokeMethod("ping", std::make_unique<EncodableValue>(int32_t{7}));
  std::vector<test_support::SentMessage> sent = engine_.SentMessages();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].channel, kChannel);
  // The expected bytes follow WriteValue. First come 0x07 (string) with size 4 and the name, then
  // 0x03 (int32) with 7 in four little-endian bytes and no alignment padding.
  EXPECT_EQ(sent[0].data, (Bytes{0x07, 0x04} + Text("ping") +
                           Bytes{0x03, 0x07, 0x00, 0x00, 0x00}));
  EXPECT_FALSE(sent[0].expects_reply);
}

TEST_F(MethodChannelTest, InvokeWithResultGetsTheDecodedReply) {
  std::vector<std::string> answers;
  // Each call gets its own result object, and all of them append to |answers| so the order of
  // replies can be checked.
  auto make_result = [&answers] {
    return std::make_unique<flutter::MethodResultFunctions<>>(
        [&answers](const EncodableValue* value) {
          answers.push_back(
              "success " +
              test_support::Describe(value ? *value : EncodableValue()));
        },
        [&answers](const std::string& code, const std::string&,
                   const EncodableValue*) {
          answers.push_back("error " + code);
        },
        [&answers] { answers.push_back("not implemented"); });
  };
  channel_->InvokeMethod("a", nullptr, make_result());
  channel_->InvokeMethod("b", nullptr, make_result());
  channel_->InvokeMethod("c", nullptr, make_result());
  std::vector<test_support::SentMessage> sent = engine_.SentMessages();
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_TRUE(sent[0].expects_reply);

  // Replies are routed by send index. Index 0 gets a success envelope holding the string "ok", and
  // index 1 gets an empty reply, read as not implemented. Index 2 gets an error envelope with code
  // "E" and null message and details.
  EXPECT_TRUE(
      engine_.ReplyToSentMessage(0, (Bytes{0x00, 0x07, 0x02} + Text("ok"))));
  EXPECT_TRUE(engine_.ReplyToSentMessage(1, {}));
  EXPECT_TRUE(engine_.ReplyToSentMessage(
      2, (Bytes{0x01, 0x07, 0x01, 'E', 0x00, 0x00})));
  // A message's reply slot is spent after its first use.
  EXPECT_FALSE(engine_.ReplyToSentMessage(0, {})) << "a reply goes back once";

  // Answers appear in the order the replies were given, each reaching the result of the call it
  // belongs to.
  EXPECT_EQ(answers, (std::vector<std::string>{"success \"ok\"",
                                               "not implemented", "error E"}));
}

}  // namespace
