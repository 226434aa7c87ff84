// The fixture of the plug-in's tests: a fresh load of glimmer_plugin.dll per
// test, test engines with the plug-in registered on them, and what a relay must
// look like.
#ifndef GLIMMER_PLUGIN_TEST_PLUGIN_TEST_FIXTURE_H_
#define GLIMMER_PLUGIN_TEST_PLUGIN_TEST_FIXTURE_H_

#include <gtest/gtest.h>
#include <windows.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "plugin_library.h"
#include "test_engine_client.h"

namespace glimmer_test {

constexpr char kChannelName[] = "glimmer";

// "taskbarCreated" with null arguments in the standard method codec, written
// out.
extern const std::vector<uint8_t> kTaskbarCreatedCall;

// Every message |engine| sent is the relay call on "glimmer" with no reply
// awaited, and there are |count| of them.
::testing::AssertionResult SentExactlyRelays(const test_support::Engine& engine,
                                             size_t count);

class GlimmerPluginTest : public ::testing::Test {
 protected:
  void SetUp() override;
  // Engines go before the library, and no call may have reached an engine that
  // had shut down.
  void TearDown() override;

  // A new engine, with the plug-in registered on it unless told otherwise.
  // Owned by the fixture.
  test_support::Engine* AddEngine(bool register_plugin = true);

  // Destroys an engine made by AddEngine: shut-down, then its window.
  void DestroyEngine(test_support::Engine* engine);

  // Broadcasts |message| to every top-level window and returns once ours have
  // it.
  void Broadcast(UINT message);

  std::unique_ptr<PluginLibrary> library_;
  std::vector<std::unique_ptr<test_support::Engine>> engines_;
  UINT taskbar_created_ = 0;

 private:
  size_t use_after_shut_down_at_start_ = 0;
};

}  // namespace glimmer_test

#endif  // GLIMMER_PLUGIN_TEST_PLUGIN_TEST_FIXTURE_H_
