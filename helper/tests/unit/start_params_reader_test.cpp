#include <gtest/gtest.h>

#include "start_params.h"

TEST(StartParamsReader, Placeholder) { EXPECT_FALSE(helper::decode_start_params("").ok()); }
