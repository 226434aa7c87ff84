// The plug-in tests' fixture.
#include "plugin_test_fixture.h"

#include <test_engine.h>

#include <algorithm>

namespace glimmer_test {

namespace {

// How long a broadcast waits for a window that does not answer; ours answer at
// once.
constexpr UINT kBroadcastTimeoutMs = 2000;

}  // namespace

// Compared byte for byte with what the engine sent, so any change in how the plug-in encodes the
// relay makes SentExactlyRelays fail.
const std::vector<uint8_t> kTaskbarCreatedCall = {
    0x07, 0x0E, 't', 'a', 's', 'k', 'b', 'a', 'r',
    'C',  'r',  'e', 'a', 't', 'e', 'd', 0x00};

::testing::AssertionResult SentExactlyRelays(const test_support::Engine& engine,
                                             size_t count) {
  std::vector<test_support::SentMessage> sent = engine.SentMessages();
  // The count is checked before the contents. With a count of 0 and nothing sent, the result is
  // success.
  if (sent.size() != count) {
    return ::testing::AssertionFailure()
           << "sent " << sent.size() << " messages, expected " << count
           << " relays";
  }
  for (const test_support::SentMessage& message : sent) {
    if (message.channel != kChannelName ||
        message.data != kTaskbarCreatedCall || message.expects_reply) {
      return ::testing::AssertionFailure()
             << "unexpected message on \"" << message.channel
             << "\": " << ::testing::PrintToString(message.data)
             << (message.expects_reply ? " awaiting a reply" : "");
    }
  }
  return ::testing::AssertionSuccess();
}

void GlimmerPluginTest::SetUp() {
  // RegisterWindowMessageW returns the same number for the same name to every caller in the
  // session, so this matches the message the plug-in watches for.
  taskbar_created_ = RegisterWindowMessageW(L"TaskbarCreated");
  // The baseline is taken before the library loads, so TearDown compares only this test's uses and
  // ignores those of earlier tests.
  use_after_shut_down_at_start_ = TestEngineGetUseAfterShutDownCount();
  library_ = PluginLibrary::Load();
  ASSERT_NE(library_, nullptr) << "glimmer_plugin.dll or its export not found";
}

void GlimmerPluginTest::TearDown() {
  // Clearing the engines first means their shut-down runs while the plug-in's code is still
  // loaded.
  engines_.clear();
  library_.reset();
  EXPECT_EQ(TestEngineGetUseAfterShutDownCount(), use_after_shut_down_at_start_)
      << "a call reached a messenger or registrar whose engine had shut down";
}

test_support::Engine* GlimmerPluginTest::AddEngine(bool register_plugin) {
  engines_.push_back(std::make_unique<test_support::Engine>());
  test_support::Engine* engine = engines_.back().get();
  // The engine is kept even when its window was not created, so the fixture still owns and
  // destroys it. Only the registration is skipped.
  EXPECT_TRUE(engine->created()) << "the engine window needs a display";
  if (engine->created() && register_plugin)
    library_->Register(engine->registrar());
  return engine;
}

void GlimmerPluginTest::DestroyEngine(test_support::Engine* engine) {
  // Removing the owning pointer destroys the engine, and the caller's pointer is dangling from
  // then on. A pointer this fixture does not own removes nothing.
  engines_.erase(std::remove_if(engines_.begin(), engines_.end(),
                                [engine](const auto& owned) {
                                  return owned.get() == engine;
                                }),
                 engines_.end());
}

void GlimmerPluginTest::Broadcast(UINT message) {
  DWORD_PTR result = 0;
  // SMTO_ABORTIFHUNG with the timeout keeps a hung window elsewhere in the session from stalling
  // the test. The result is not used.
  SendMessageTimeoutW(HWND_BROADCAST, message, 0, 0,
                      SMTO_ABORTIFHUNG | SMTO_NORMAL, kBroadcastTimeoutMs,
                      &result);
  test_support::PumpMessages();
}

}  // namespace glimmer_test
