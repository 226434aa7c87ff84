// The relay of "TaskbarCreated": one "taskbarCreated" call per arrival, sent or
// broadcast, nothing for other messages, and the message still goes on to later
// delegates and the application's window procedure.
#include <flutter/plugin_registrar_windows.h>
#include <flutter_windows.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "plugin_test_fixture.h"

namespace glimmer_test {
namespace {

// What the application's window procedure answers; seeing it proves that no
// delegate before it answered.
constexpr LRESULT kApplicationAnswer = 1234;
constexpr LRESULT kLaterDelegateAnswer = 99;

class TaskbarRelayTest : public GlimmerPluginTest {
 protected:
  void SetUp() override {
    GlimmerPluginTest::SetUp();
    if (HasFatalFailure()) return;
    engine_ = AddEngine();
    engine_->SetApplicationAnswer(taskbar_created_, kApplicationAnswer);
  }

  LRESULT SendTaskbarCreated() {
    return SendMessageW(engine_->window(), taskbar_created_, 0, 0);
  }

  test_support::Engine* engine_ = nullptr;
};

TEST_F(TaskbarRelayTest, SentMessageYieldsOneCallWithNullArguments) {
  EXPECT_EQ(SendTaskbarCreated(), kApplicationAnswer);
  EXPECT_TRUE(SentExactlyRelays(*engine_, 1));
  EXPECT_EQ(engine_->ApplicationMessageCount(taskbar_created_), 1);

  auto calls = engine_->SentMethodCalls(kChannelName);
  ASSERT_EQ(calls.size(), 1u);
  ASSERT_NE(calls[0], nullptr);
  EXPECT_EQ(calls[0]->method_name(), "taskbarCreated");
  ASSERT_NE(calls[0]->arguments(), nullptr);
  EXPECT_TRUE(calls[0]->arguments()->IsNull());
}

TEST_F(TaskbarRelayTest, TwoMessagesYieldTwoCalls) {
  SendTaskbarCreated();
  SendTaskbarCreated();
  EXPECT_TRUE(SentExactlyRelays(*engine_, 2));
  EXPECT_EQ(engine_->ApplicationMessageCount(taskbar_created_), 2);
}

TEST_F(TaskbarRelayTest, BroadcastYieldsOneCallEachTime) {
  Broadcast(taskbar_created_);
  EXPECT_TRUE(SentExactlyRelays(*engine_, 1));
  Broadcast(taskbar_created_);
  EXPECT_TRUE(SentExactlyRelays(*engine_, 2));

  // Posted to every top-level window, then taken from the queue.
  PostMessageW(HWND_BROADCAST, taskbar_created_, 0, 0);
  test_support::PumpMessages();
  EXPECT_TRUE(SentExactlyRelays(*engine_, 3));
  EXPECT_EQ(engine_->ApplicationMessageCount(taskbar_created_), 3);
}

TEST_F(TaskbarRelayTest, OtherMessagesYieldNoCall) {
  const std::vector<std::wstring> registered_names = {
      L"TaskbarButtonCreated", L"TaskbarCreated2", L"GlimmerUnrelatedMessage"};
  std::vector<UINT> messages = {WM_NULL, WM_USER, WM_APP + 1, WM_SETTINGCHANGE,
                                WM_DISPLAYCHANGE};
  for (const std::wstring& name : registered_names) {
    UINT message = RegisterWindowMessageW(name.c_str());
    ASSERT_NE(message, taskbar_created_);
    messages.push_back(message);
    engine_->SetApplicationAnswer(message, kApplicationAnswer);
  }
  for (UINT message : messages) SendMessageW(engine_->window(), message, 0, 0);
  Broadcast(messages.back());

  EXPECT_TRUE(SentExactlyRelays(*engine_, 0));
  for (UINT message : messages) {
    EXPECT_GE(engine_->ApplicationMessageCount(message), 1)
        << "message " << message;
  }
  // The plug-in passed the registered ones on without answering them.
  for (size_t i = messages.size() - registered_names.size();
       i < messages.size(); ++i) {
    EXPECT_EQ(SendMessageW(engine_->window(), messages[i], 0, 0),
              kApplicationAnswer);
  }
}

// A delegate registered after the plug-in's, straight through the engine.
struct LaterDelegate {
  UINT message;
  int seen = 0;
  bool answers = false;
};

bool LaterDelegateProc(HWND, UINT message, WPARAM, LPARAM, void* user_data,
                       LRESULT* result) {
  auto* later = static_cast<LaterDelegate*>(user_data);
  if (message != later->message) return false;
  ++later->seen;
  if (later->answers) *result = kLaterDelegateAnswer;
  return later->answers;
}

TEST_F(TaskbarRelayTest, LaterDelegatesAndTheApplicationStillReceiveIt) {
  LaterDelegate later{taskbar_created_};
  FlutterDesktopPluginRegistrarRegisterTopLevelWindowProcDelegate(
      engine_->registrar(), LaterDelegateProc, &later);
  // And one of another module's wrapper, as a second plug-in would register it.
  int wrapper_seen = 0;
  flutter::PluginRegistrarManager::GetInstance()
      ->GetRegistrar<flutter::PluginRegistrarWindows>(engine_->registrar())
      ->RegisterTopLevelWindowProcDelegate(
          [this, &wrapper_seen](HWND, UINT message, WPARAM,
                                LPARAM) -> std::optional<LRESULT> {
            if (message == taskbar_created_) ++wrapper_seen;
            return std::nullopt;
          });

  EXPECT_EQ(SendTaskbarCreated(), kApplicationAnswer);
  Broadcast(taskbar_created_);

  EXPECT_TRUE(SentExactlyRelays(*engine_, 2));
  EXPECT_EQ(later.seen, 2);
  EXPECT_EQ(wrapper_seen, 2);
  EXPECT_EQ(engine_->ApplicationMessageCount(taskbar_created_), 2);

  // A later delegate that answers cannot undo the relay, which came first.
  later.answers = true;
  EXPECT_EQ(SendTaskbarCreated(), kLaterDelegateAnswer);
  EXPECT_TRUE(SentExactlyRelays(*engine_, 3));
  EXPECT_EQ(engine_->ApplicationMessageCount(taskbar_created_), 2);

  FlutterDesktopPluginRegistrarUnregisterTopLevelWindowProcDelegate(
      engine_->registrar(), LaterDelegateProc);
}

TEST_F(TaskbarRelayTest, RelayDoesNotDisturbMethodCalls) {
  SendTaskbarCreated();
  test_support::MethodReply reply = engine_->CallMethod(
      kChannelName, "getPlatformVersion", flutter::EncodableValue());
  EXPECT_EQ(reply.kind, test_support::MethodReply::Kind::kSuccess) << reply;
  SendTaskbarCreated();
  EXPECT_TRUE(SentExactlyRelays(*engine_, 2));
}

}  // namespace
}  // namespace glimmer_test
