// The test engine itself: a real top-level window, the delegate walk,
// destruction handlers, the record of sent messages, and refusal of calls after
// shut-down.
#include <flutter_messenger.h>
#include <flutter_plugin_registrar.h>
#include <flutter_windows.h>
#include <gtest/gtest.h>
#include <test_engine.h>

#include <memory>
#include <vector>

#include "test_bytes.h"
#include "test_engine_client.h"

namespace {

using test_bytes::Bytes;
using test_bytes::operator+;

// SetUp makes this the application's answer to the test message, so a Send() result of 11 means no
// delegate answered and the message reached the application's procedure.
constexpr LRESULT kApplicationAnswer = 11;

// C-level delegate state: notes its number for the test message and may answer.
struct Probe {
  // Shared by every probe in a test; each probe appends its number on seeing the test message, so
  // the vector ends up in walk order.
  std::vector<int>* order;
  // Any other message is ignored and returns false, so the window's ordinary traffic passes
  // through to the application.
  UINT message;
  int number;
  bool answers;
  // Written to the engine's result only when answers is true.
  LRESULT answer;
};

// Returns answers, so an answering probe stops the engine's walk there and its answer becomes the
// SendMessageW result.
bool ProbeProc(HWND, UINT message, WPARAM, LPARAM, void* user_data,
               LRESULT* result) {
  auto* probe = static_cast<Probe*>(user_data);
  if (message != probe->message) return false;
  probe->order->push_back(probe->number);
  if (probe->answers) *result = probe->answer;
  return probe->answers;
}

// Distinct functions, since the engine keys delegates by function.
bool ProbeProcA(HWND h, UINT m, WPARAM w, LPARAM l, void* u, LRESULT* r) {
  return ProbeProc(h, m, w, l, u, r);
}
bool ProbeProcB(HWND h, UINT m, WPARAM w, LPARAM l, void* u, LRESULT* r) {
  return ProbeProc(h, m, w, l, u, r);
}
bool ProbeProcC(HWND h, UINT m, WPARAM w, LPARAM l, void* u, LRESULT* r) {
  return ProbeProc(h, m, w, l, u, r);
}

class TestEngineTest : public ::testing::Test {
 protected:
  // A missing display makes the engine's window fail, so tests stop here instead of failing later
  // on a null window.
  void SetUp() override {
    ASSERT_TRUE(engine_.created()) << "the engine window needs a display";
    // RegisterWindowMessageW returns the same id for the same string across the session, so every
    // test uses one message id.
    message_ = RegisterWindowMessageW(L"FlutterTestEngineTestMessage");
    engine_.SetApplicationAnswer(message_, kApplicationAnswer);
  }

  // SendMessageW runs the window procedure on this thread before returning, so all delegate calls
  // have happened when Send returns.
  LRESULT Send() { return SendMessageW(engine_.window(), message_, 0, 0); }

  std::vector<int> order_;
  UINT message_ = 0;
  // Declared last, so it is destroyed first, before order_ that probes still point at.
  test_support::Engine engine_;
};

TEST_F(TestEngineTest, WindowIsARealTopLevelWindowUntilTheEngineIsDestroyed) {
  // A second engine owned by this test, so its destruction can be checked while the fixture's
  // engine lives on.
  auto engine = std::make_unique<test_support::Engine>();
  ASSERT_TRUE(engine->created());
  HWND window = engine->window();
  EXPECT_TRUE(IsWindow(window));
  EXPECT_EQ(GetParent(window), nullptr);
  // A window that is its own root and has no WS_CHILD style is top-level.
  EXPECT_EQ(GetAncestor(window, GA_ROOT), window);
  EXPECT_EQ(GetWindowLongPtrW(window, GWL_STYLE) & WS_CHILD, 0);
  EXPECT_NE(window, engine_.window());

  // Shut-down leaves the window alone; only destroying the engine destroys it.
  engine->ShutDown();
  EXPECT_TRUE(IsWindow(window)) << "shut-down keeps the window";
  engine.reset();
  EXPECT_FALSE(IsWindow(window));
}

TEST_F(TestEngineTest, DelegatesRunInRegistrationOrderUntilOneAnswers) {
  Probe a{&order_, message_, 1, false, 0};
  // b answers 55, so c after it is never reached: the walk gives 1 then 2.
  Probe b{&order_, message_, 2, true, 55};
  Probe c{&order_, message_, 3, false, 0};
  FlutterDesktopPluginRegistrarRegisterTopLevelWindowProcDelegate(
      engine_.registrar(), ProbeProcA, &a);
  FlutterDesktopPluginRegistrarRegisterTopLevelWindowProcDelegate(
      engine_.registrar(), ProbeProcB, &b);
  FlutterDesktopPluginRegistrarRegisterTopLevelWindowProcDelegate(
      engine_.registrar(), ProbeProcC, &c);
  EXPECT_EQ(engine_.delegate_count(), 3u);

  EXPECT_EQ(Send(), 55);
  EXPECT_EQ(order_, (std::vector<int>{1, 2}));

  // Registering again moves a delegate to the end.
  FlutterDesktopPluginRegistrarRegisterTopLevelWindowProcDelegate(
      engine_.registrar(), ProbeProcB, &b);
  order_.clear();
  EXPECT_EQ(Send(), 55);
  EXPECT_EQ(order_, (std::vector<int>{1, 3, 2}));

  FlutterDesktopPluginRegistrarUnregisterTopLevelWindowProcDelegate(
      engine_.registrar(), ProbeProcB);
  order_.clear();
  // With b gone no probe answers, so the message falls through to the application, whose answer 11
  // is counted once.
  EXPECT_EQ(Send(), kApplicationAnswer);
  EXPECT_EQ(order_, (std::vector<int>{1, 3}));
  EXPECT_EQ(engine_.ApplicationMessageCount(message_), 1);

  // a and c are locals of this test, so they are removed before the fixture's engine could call
  // them after they are gone.
  FlutterDesktopPluginRegistrarUnregisterTopLevelWindowProcDelegate(
      engine_.registrar(), ProbeProcA);
  FlutterDesktopPluginRegistrarUnregisterTopLevelWindowProcDelegate(
      engine_.registrar(), ProbeProcC);
}

// Globals, because a destruction handler is a plain function that gets only the registrar and no
// user data.
int destruction_calls_a = 0;
int destruction_calls_b = 0;
bool messenger_worked_in_handler = false;

TEST_F(TestEngineTest, EachDestructionHandlerRunsOnceWhileTheMessengerWorks) {
  // Reset here since globals keep their values from earlier tests.
  destruction_calls_a = destruction_calls_b = 0;
  messenger_worked_in_handler = false;
  auto handler_a = [](FlutterDesktopPluginRegistrarRef registrar) {
    ++destruction_calls_a;
    const uint8_t byte = 0;
    // Runs during shut-down, so this send succeeds only if the messenger still works while
    // handlers run.
    messenger_worked_in_handler = FlutterDesktopMessengerSend(
        FlutterDesktopPluginRegistrarGetMessenger(registrar), "last", &byte, 1);
  };
  auto handler_b = [](FlutterDesktopPluginRegistrarRef) {
    ++destruction_calls_b;
  };
  FlutterDesktopPluginRegistrarSetDestructionHandler(engine_.registrar(),
                                                     handler_a);
  FlutterDesktopPluginRegistrarSetDestructionHandler(engine_.registrar(),
                                                     handler_b);
  // Registering handler_a again is a duplicate and is ignored, so it still runs once.
  FlutterDesktopPluginRegistrarSetDestructionHandler(engine_.registrar(),
                                                     handler_a);

  engine_.ShutDown();
  // The second shut-down returns at once, so no handler runs twice.
  engine_.ShutDown();

  EXPECT_EQ(destruction_calls_a, 1);
  EXPECT_EQ(destruction_calls_b, 1);
  EXPECT_TRUE(messenger_worked_in_handler);
  // The one message recorded is the one handler_a sent during shut-down.
  ASSERT_EQ(engine_.SentMessages().size(), 1u);
  EXPECT_EQ(engine_.SentMessages()[0].channel, "last");
}

TEST_F(TestEngineTest, DelegatesLeftAtShutDownAreReportedAndNeverCalledAgain) {
  Probe a{&order_, message_, 1, false, 0};
  FlutterDesktopPluginRegistrarRegisterTopLevelWindowProcDelegate(
      engine_.registrar(), ProbeProcA, &a);
  // a is still registered here, so shut-down counts it as left over.
  engine_.ShutDown();
  EXPECT_EQ(engine_.delegates_left_at_shut_down(), 1u);
  EXPECT_EQ(engine_.delegate_count(), 0u);
  // The delegate table was cleared, so the message goes straight to the application and a records
  // nothing.
  EXPECT_EQ(Send(), kApplicationAnswer);
  EXPECT_TRUE(order_.empty());
}

TEST_F(TestEngineTest, CallsAfterShutDownAreRefusedAndCounted) {
  // Fetched before shut-down; the messenger object stays allocated afterwards with a null engine.
  FlutterDesktopMessengerRef messenger =
      FlutterDesktopPluginRegistrarGetMessenger(engine_.registrar());
  ASSERT_NE(messenger, nullptr);
  engine_.ShutDown();
  size_t before = TestEngineGetUseAfterShutDownCount();
  const uint8_t byte = 0;

  EXPECT_FALSE(FlutterDesktopMessengerSend(messenger, "late", &byte, 1));
  FlutterDesktopMessengerSetCallback(messenger, "late", nullptr, nullptr);
  EXPECT_EQ(FlutterDesktopPluginRegistrarGetMessenger(engine_.registrar()),
            nullptr);
  Probe a{&order_, message_, 1, false, 0};
  FlutterDesktopPluginRegistrarRegisterTopLevelWindowProcDelegate(
      engine_.registrar(), ProbeProcA, &a);

  // Four refused calls: Send, SetCallback, GetMessenger and the delegate registration, each
  // counted once.
  EXPECT_EQ(TestEngineGetUseAfterShutDownCount(), before + 4);
  EXPECT_TRUE(engine_.SentMessages().empty());
  EXPECT_EQ(engine_.delegate_count(), 0u);
}

TEST_F(TestEngineTest, DeliveryNeedsACallbackAndALiveEngine) {
  // No callback is set on this channel, so the engine delivers nothing.
  EXPECT_EQ(engine_.Deliver("nobody", {0x00}).kind,
            test_support::MethodReply::Kind::kNoHandler);

  struct Seen {
    int count = 0;
    Bytes last;
  } seen;
  // The callback notes the bytes and sends them back as the response through the delivery's
  // handle.
  FlutterDesktopMessengerSetCallback(
      FlutterDesktopPluginRegistrarGetMessenger(engine_.registrar()), "echo",
      [](FlutterDesktopMessengerRef messenger,
         const FlutterDesktopMessage* message, void* user_data) {
        auto* state = static_cast<Seen*>(user_data);
        ++state->count;
        state->last.assign(message->message,
                           message->message + message->message_size);
        FlutterDesktopMessengerSendResponse(messenger, message->response_handle,
                                            message->message,
                                            message->message_size);
      },
      &seen);

  test_support::MethodReply reply =
      engine_.Deliver("echo", Bytes{0x00, 0x07, 0x01, 'e'});
  EXPECT_EQ(seen.count, 1);
  EXPECT_EQ(seen.last, (Bytes{0x00, 0x07, 0x01, 'e'}));
  EXPECT_EQ(reply.kind, test_support::MethodReply::Kind::kSuccess) << reply;
  EXPECT_EQ(reply.value, flutter::EncodableValue("e"));

  engine_.ShutDown();
  // Shut-down cleared the callbacks and Deliver refuses after it, so the echo callback is not run
  // again.
  EXPECT_EQ(engine_.Deliver("echo", {0x00}).kind,
            test_support::MethodReply::Kind::kNoHandler);
  EXPECT_EQ(seen.count, 1);
}

}  // namespace
