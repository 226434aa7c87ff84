// Several engines in one process: each answers on its own messenger, relays go
// out on the newest registration's channel, and an engine that shuts down takes
// its delegate and, if it filled the channel slot, the slot's channel with it.
#include <flutter/encodable_value.h>
#include <gtest/gtest.h>
#include <test_engine.h>

#include "plugin_test_fixture.h"

namespace glimmer_test {
namespace {

using test_support::MethodReply;

class EnginesTest : public GlimmerPluginTest {
 protected:
  void SetUp() override {
    GlimmerPluginTest::SetUp();
    if (HasFatalFailure()) return;
    older_ = AddEngine();
    newer_ = AddEngine();
  }

  void SendTaskbarCreated(test_support::Engine* engine) {
    SendMessageW(engine->window(), taskbar_created_, 0, 0);
  }

  MethodReply AskVersion(test_support::Engine* engine) {
    return engine->CallMethod(kChannelName, "getPlatformVersion",
                              flutter::EncodableValue());
  }

  test_support::Engine* older_ = nullptr;
  test_support::Engine* newer_ = nullptr;
};

TEST_F(EnginesTest, EachEngineAnswersOnItsOwnMessenger) {
  MethodReply older_reply = AskVersion(older_);
  MethodReply newer_reply = AskVersion(newer_);
  EXPECT_EQ(older_reply.kind, MethodReply::Kind::kSuccess) << older_reply;
  EXPECT_EQ(newer_reply.kind, MethodReply::Kind::kSuccess) << newer_reply;
  EXPECT_EQ(older_reply.value, newer_reply.value);
  EXPECT_EQ(older_reply.response_count, 1u);
  EXPECT_EQ(newer_reply.response_count, 1u);
}

TEST_F(EnginesTest, RelaysGoOutOnTheNewestRegistrationsChannel) {
  SendTaskbarCreated(older_);
  EXPECT_TRUE(SentExactlyRelays(*newer_, 1));
  SendTaskbarCreated(newer_);
  EXPECT_TRUE(SentExactlyRelays(*newer_, 2));
  // Both windows get the broadcast, and each plug-in object relays once.
  Broadcast(taskbar_created_);
  EXPECT_TRUE(SentExactlyRelays(*newer_, 4));
  EXPECT_TRUE(SentExactlyRelays(*older_, 0));
}

TEST_F(EnginesTest, NewestEngineShuttingDownFirstLeavesNothingToSendOn) {
  newer_->ShutDown();
  EXPECT_EQ(newer_->delegates_left_at_shut_down(), 0u);

  // The older plug-in object still relays, finds the slot empty and sends
  // nothing: not on the gone messenger (the fixture checks), and not on its
  // own.
  SendTaskbarCreated(older_);
  Broadcast(taskbar_created_);
  EXPECT_TRUE(SentExactlyRelays(*older_, 0));
  EXPECT_TRUE(SentExactlyRelays(*newer_, 0));
  EXPECT_EQ(older_->ApplicationMessageCount(taskbar_created_), 2);

  // Its method calls are unaffected.
  EXPECT_EQ(AskVersion(older_).kind, MethodReply::Kind::kSuccess);

  DestroyEngine(newer_);
  Broadcast(taskbar_created_);
  EXPECT_TRUE(SentExactlyRelays(*older_, 0));
}

TEST_F(EnginesTest, OlderEngineShuttingDownFirstLeavesTheNewestRelaying) {
  older_->ShutDown();
  EXPECT_EQ(older_->delegates_left_at_shut_down(), 0u);

  SendTaskbarCreated(newer_);
  EXPECT_TRUE(SentExactlyRelays(*newer_, 1));
  // The older window is still there but its plug-in object is gone: only the
  // newer one relays the broadcast.
  Broadcast(taskbar_created_);
  EXPECT_TRUE(SentExactlyRelays(*newer_, 2));
  EXPECT_EQ(older_->ApplicationMessageCount(taskbar_created_), 1);
}

TEST_F(EnginesTest, RegistrationAfterTheNewestWentRefillsTheSlot) {
  newer_->ShutDown();
  test_support::Engine* latest = AddEngine();

  SendTaskbarCreated(older_);
  EXPECT_TRUE(SentExactlyRelays(*latest, 1));
  EXPECT_TRUE(SentExactlyRelays(*older_, 0));
}

TEST_F(GlimmerPluginTest, OnlyEngineShuttingDownStopsItsRelays) {
  test_support::Engine* engine = AddEngine();
  SendMessageW(engine->window(), taskbar_created_, 0, 0);
  ASSERT_TRUE(SentExactlyRelays(*engine, 1));

  engine->ShutDown();
  EXPECT_EQ(engine->delegates_left_at_shut_down(), 0u)
      << "the plug-in object must unregister its delegate as it goes";
  SendMessageW(engine->window(), taskbar_created_, 0, 0);
  Broadcast(taskbar_created_);
  EXPECT_TRUE(SentExactlyRelays(*engine, 1));
  EXPECT_EQ(engine->ApplicationMessageCount(taskbar_created_), 3);

  // The library keeps working for an engine that comes later.
  test_support::Engine* next = AddEngine();
  SendMessageW(next->window(), taskbar_created_, 0, 0);
  EXPECT_TRUE(SentExactlyRelays(*next, 1));
}

}  // namespace
}  // namespace glimmer_test
