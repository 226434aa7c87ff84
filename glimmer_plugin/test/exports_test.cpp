// The library as a binary: one undecorated export, and a load without
// registration that leaves nothing behind.
#include <gtest/gtest.h>
#include <test_engine.h>

#include <string>
#include <vector>

#include "plugin_test_fixture.h"

namespace glimmer_test {
namespace {

TEST_F(GlimmerPluginTest, ExportsExactlyTheRegistrationFunction) {
  EXPECT_EQ(library_->ExportedFunctionCount(), 1u);
  EXPECT_EQ(library_->ExportedNames(),
            std::vector<std::string>{kRegisterExportName});
}

TEST_F(GlimmerPluginTest, UnloadingWithoutRegistrationTouchesNoEngine) {
  test_support::Engine* engine = AddEngine(/*register_plugin=*/false);
  library_.reset();

  EXPECT_EQ(engine->delegate_count(), 0u);
  EXPECT_TRUE(engine->SentMessages().empty());
  EXPECT_EQ(engine->Deliver(kChannelName, kTaskbarCreatedCall).kind,
            test_support::MethodReply::Kind::kNoHandler);
}

}  // namespace
}  // namespace glimmer_test
