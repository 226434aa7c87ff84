// Linked into each windowed test program: every test runs on the program's own
// desktop (see own_desktop.h).
#include <gtest/gtest.h>

#include <memory>

#include "own_desktop.h"

namespace {

class OwnDesktopEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    desktop_ = test_support::OwnDesktop::Enter();
    ASSERT_NE(desktop_, nullptr)
        << "could not make or enter a desktop of our own";
  }

  void TearDown() override { desktop_.reset(); }

 private:
  std::unique_ptr<test_support::OwnDesktop> desktop_;
};

// Registered before main runs the tests; gtest owns it.
::testing::Environment* const own_desktop_environment =
    ::testing::AddGlobalTestEnvironment(new OwnDesktopEnvironment);

}  // namespace
