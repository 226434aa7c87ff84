// The Windows registrar over a real engine window: the manager, delegate order
// and answers, and the order in which a registrar's destruction takes things
// down.
#include <flutter/encodable_value.h>
#include <flutter/method_channel.h>
#include <flutter/plugin_registrar_windows.h>
#include <flutter/standard_method_codec.h>
#include <flutter_windows.h>
#include <gtest/gtest.h>
#include <test_engine.h>

#include <memory>
#include <optional>
#include <vector>

#include "test_engine_client.h"

namespace {

using flutter::PluginRegistrarWindows;

// The answer the engine's application window procedure gives for the test message, kept apart from
// kDelegateAnswer so each test can tell whether a delegate or the application answered.
constexpr LRESULT kApplicationAnswer = 7001;
constexpr LRESULT kDelegateAnswer = 42;

// Each test gets a fresh engine window and its registrar, and records the order in which delegates
// see the test message in order_.
class PluginRegistrarWindowsTest : public ::testing::Test {
 protected:
  // SetUp fetches the registrar from the shared manager by the engine's registrar handle, then
  // tells the engine to answer the test message, so a message no delegate claims still returns
  // kApplicationAnswer.
  void SetUp() override {
    ASSERT_TRUE(engine_.created()) << "the engine window needs a display";
    registrar_ =
        flutter::PluginRegistrarManager::GetInstance()
            ->GetRegistrar<PluginRegistrarWindows>(engine_.registrar());
    // Registering the same name again within a session gives back the same id, so a second engine
    // created in a test receives this same message number.
    message_ = RegisterWindowMessageW(L"FlutterEmbeddingTestMessage");
    engine_.SetApplicationAnswer(message_, kApplicationAnswer);
  }

  // A delegate that notes its number in |order_| and answers |answer|.
  flutter::WindowProcDelegate Recorder(int number,
                                       std::optional<LRESULT> answer = {}) {
    // Any message other than message_ returns nullopt, which passes it on, so window messages the
    // system sends during a test never reach order_.
    return [this, number, answer](HWND, UINT message, WPARAM,
                                  LPARAM) -> std::optional<LRESULT> {
      if (message != message_) return std::nullopt;
      order_.push_back(number);
      return answer;
    };
  }

  // SendMessageW runs the whole delegate walk synchronously, so order_ is complete when it
  // returns, and its result is the first answer given.
  LRESULT Send() { return SendMessageW(engine_.window(), message_, 0, 0); }

  // Declared before the engine, so it outlives every delegate.
  std::vector<int> order_;
  UINT message_ = 0;
  test_support::Engine engine_;
  // Borrowed from the manager; the fixture never deletes it.
  PluginRegistrarWindows* registrar_ = nullptr;
};

TEST_F(PluginRegistrarWindowsTest, ManagerKeepsOneRegistrarPerEngine) {
  // A second live engine, so the manager must hand out a different registrar for a different
  // handle.
  test_support::Engine other;
  ASSERT_TRUE(other.created());
  auto* manager = flutter::PluginRegistrarManager::GetInstance();
  // Asking again with the same handle must return the pointer SetUp already got, not build a new
  // registrar.
  EXPECT_EQ(manager->GetRegistrar<PluginRegistrarWindows>(engine_.registrar()),
            registrar_);
  PluginRegistrarWindows* other_registrar =
      manager->GetRegistrar<PluginRegistrarWindows>(other.registrar());
  EXPECT_NE(other_registrar, registrar_);
  // Separate messengers mean a channel opened on one engine never sends through the other.
  EXPECT_NE(other_registrar->messenger(), registrar_->messenger());
}

TEST_F(PluginRegistrarWindowsTest,
       DelegatesRunInAscendingOrderThenTheApplication) {
  // Ids must rise with registration order, and the walk calls delegates in that ascending order.
  int first = registrar_->RegisterTopLevelWindowProcDelegate(Recorder(1));
  int second = registrar_->RegisterTopLevelWindowProcDelegate(Recorder(2));
  int third = registrar_->RegisterTopLevelWindowProcDelegate(Recorder(3));
  EXPECT_LT(first, second);
  EXPECT_LT(second, third);

  // None of the three answers, so the message falls through to the application, which gives
  // kApplicationAnswer.
  EXPECT_EQ(Send(), kApplicationAnswer);
  EXPECT_EQ(order_, (std::vector<int>{1, 2, 3}));
  // One application call per Send shows the application runs once after the delegates, not once
  // per delegate.
  EXPECT_EQ(engine_.ApplicationMessageCount(message_), 1);
}

TEST_F(PluginRegistrarWindowsTest, FirstDelegateThatAnswersEndsTheWalk) {
  registrar_->RegisterTopLevelWindowProcDelegate(Recorder(1));
  // Delegate 2 returns a value, so the walk stops there: delegate 3 is skipped, the application
  // never runs, and Send returns 42.
  registrar_->RegisterTopLevelWindowProcDelegate(Recorder(2, kDelegateAnswer));
  registrar_->RegisterTopLevelWindowProcDelegate(Recorder(3));

  EXPECT_EQ(Send(), kDelegateAnswer);
  EXPECT_EQ(order_, (std::vector<int>{1, 2}));
  EXPECT_EQ(engine_.ApplicationMessageCount(message_), 0);
}

TEST_F(PluginRegistrarWindowsTest, UnregisteredDelegatesAreNotCalled) {
  int first = registrar_->RegisterTopLevelWindowProcDelegate(Recorder(1));
  int second = registrar_->RegisterTopLevelWindowProcDelegate(Recorder(2));
  // The registrar funnels all its delegates through a single engine delegate, so two registrations
  // still count as one.
  EXPECT_EQ(engine_.delegate_count(), 1u)
      << "one engine delegate per registrar";

  registrar_->UnregisterTopLevelWindowProcDelegate(first);
  Send();
  EXPECT_EQ(order_, (std::vector<int>{2}));

  registrar_->UnregisterTopLevelWindowProcDelegate(second);
  // Removing its last delegate also removes the registrar's one engine delegate.
  EXPECT_EQ(engine_.delegate_count(), 0u);
  Send();
  EXPECT_EQ(order_, (std::vector<int>{2}));
  // Two, because both Sends fell through to the application: the first after delegate 2 declined,
  // the second with no delegates at all.
  EXPECT_EQ(engine_.ApplicationMessageCount(message_), 2);
}

TEST_F(PluginRegistrarWindowsTest, DelegateMayUnregisterItselfWhileRunning) {
  // Captured by reference and set before any Send, so the lambda unregisters the real id and not
  // -1.
  int self_id = -1;
  self_id = registrar_->RegisterTopLevelWindowProcDelegate(
      [this, &self_id](HWND, UINT message, WPARAM,
                       LPARAM) -> std::optional<LRESULT> {
        if (message != message_) return std::nullopt;
        order_.push_back(1);
        // Removing the running delegate must not break the walk: delegate 2 still runs on the
        // first Send, and only delegate 2 runs on the second, giving {1, 2, 2}.
        registrar_->UnregisterTopLevelWindowProcDelegate(self_id);
        return std::nullopt;
      });
  registrar_->RegisterTopLevelWindowProcDelegate(Recorder(2));

  Send();
  Send();
  EXPECT_EQ(order_, (std::vector<int>{1, 2, 2}));
}

TEST_F(PluginRegistrarWindowsTest,
       EngineDelegatesRegisteredLaterRunAfterTheRegistrars) {
  registrar_->RegisterTopLevelWindowProcDelegate(Recorder(1));
  // A C callback cannot capture, so the order vector and message id reach it through user_data.
  struct Later {
    std::vector<int>* order;
    UINT message;
  } later{&order_, message_};
  // Registered straight on the engine after the registrar's own engine delegate, so it must run
  // after every registrar delegate: 1, then 9.
  FlutterDesktopPluginRegistrarRegisterTopLevelWindowProcDelegate(
      engine_.registrar(),
      [](HWND, UINT message, WPARAM, LPARAM, void* user_data, LRESULT*) {
        auto* state = static_cast<Later*>(user_data);
        if (message == state->message) state->order->push_back(9);
        // False means not handled, so the walk goes on, and the out-parameter for the answer is
        // left untouched.
        return false;
      },
      &later);

  Send();
  EXPECT_EQ(order_, (std::vector<int>{1, 9}));
}

// A plug-in that, as it goes, unregisters its delegate and sends on its
// channel.
class FarewellPlugin : public flutter::Plugin {
 public:
  // The plug-in opens a channel on the registrar's messenger and registers a delegate that never
  // answers, only so it holds an id to remove later.
  FarewellPlugin(PluginRegistrarWindows* registrar, bool* destroyed)
      : registrar_(registrar),
        channel_(registrar->messenger(), "farewell",
                 &flutter::StandardMethodCodec::GetInstance()),
        destroyed_(destroyed) {
    proc_id_ = registrar_->RegisterTopLevelWindowProcDelegate(
        [](HWND, UINT, WPARAM, LPARAM) { return std::nullopt; });
  }

  // Both steps here need the registrar's delegate table and messenger to still work. The shut-down
  // test checks that they do while plug-ins are being destroyed.
  ~FarewellPlugin() override {
    registrar_->UnregisterTopLevelWindowProcDelegate(proc_id_);
    // A null pointer for the arguments goes out as an encoded null.
    channel_.InvokeMethod("bye", nullptr);
    *destroyed_ = true;
  }

 private:
  // Not owned; the registrar that owns this plug-in is the one it points to.
  PluginRegistrarWindows* registrar_;
  flutter::MethodChannel<> channel_;
  bool* destroyed_;
  // Stays -1 only until the constructor registers the delegate.
  int proc_id_ = -1;
};

TEST_F(PluginRegistrarWindowsTest,
       ShutDownDestroysPluginsWhileMessengerAndDelegatesWork) {
  bool destroyed = false;
  // AddPlugin takes ownership, so the plug-in is destroyed by the registrar's teardown and not by
  // the test.
  registrar_->AddPlugin(
      std::make_unique<FarewellPlugin>(registrar_, &destroyed));
  // The misuse counter is shared by all tests, so only the change across ShutDown is compared.
  size_t misuse_before = TestEngineGetUseAfterShutDownCount();

  engine_.ShutDown();

  EXPECT_TRUE(destroyed);
  EXPECT_EQ(TestEngineGetUseAfterShutDownCount(), misuse_before);
  // Zero shows the plug-in's unregister was carried out before the engine checked for delegates
  // still left.
  EXPECT_EQ(engine_.delegates_left_at_shut_down(), 0u);
  std::vector<std::unique_ptr<flutter::MethodCall<>>> calls =
      engine_.SentMethodCalls("farewell");
  // Exactly one "bye" call shows the plug-in's send went through the messenger during shut-down.
  ASSERT_EQ(calls.size(), 1u);
  ASSERT_NE(calls[0], nullptr);
  EXPECT_EQ(calls[0]->method_name(), "bye");
}

TEST_F(PluginRegistrarWindowsTest, ShutDownOfOneEngineLeavesAnotherWorking) {
  test_support::Engine other;
  ASSERT_TRUE(other.created());
  other.SetApplicationAnswer(message_, kApplicationAnswer);
  PluginRegistrarWindows* other_registrar =
      flutter::PluginRegistrarManager::GetInstance()
          ->GetRegistrar<PluginRegistrarWindows>(other.registrar());
  // Registered on the other engine but writing into this fixture's order_, so a call made through
  // the surviving engine shows up here.
  other_registrar->RegisterTopLevelWindowProcDelegate(Recorder(5));
  flutter::MethodChannel<> channel(
      other_registrar->messenger(), "after",
      &flutter::StandardMethodCodec::GetInstance());

  engine_.ShutDown();

  // Delegate 5 declines, so the other engine's application answers. That shows both its delegate
  // walk and its window still work.
  EXPECT_EQ(SendMessageW(other.window(), message_, 0, 0), kApplicationAnswer);
  EXPECT_EQ(order_, (std::vector<int>{5}));
  channel.InvokeMethod("still", nullptr);
  EXPECT_EQ(other.SentMessages().size(), 1u);
  // The call was sent only through the other engine; the engine that was shut down recorded
  // nothing.
  EXPECT_TRUE(engine_.SentMessages().empty());
}

}  // namespace
