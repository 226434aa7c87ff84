// The start route: verify the program's digest, then replace the running child with it.
#pragma once

#include <cstdint>
#include <functional>
#include <variant>

#include "child_slot.h"
#include "log_ring.h"
#include "reply.h"
#include "result.h"
#include "start_params.h"
#include "unique_handle.h"

namespace helper {

// Hands a launched child's standard-error pipe to a reader; start_output_capture in the
// service. Fails with the system error code.
using CaptureStarter = std::function<Result<std::monostate, std::uint32_t>(UniqueHandle pipe, LogRing& ring)>;

// For tests: runs after the digest matched and the old child was stopped, right before
// the launch, with the slot lock held; the last moment anything could change the path.
using BeforeLaunch = std::function<void()>;

// The start route against the given slot and ring. Replies 200 in every outcome: an
// empty body when started, the digest mismatch text when the digest differs, the error
// text (also logged once) when the launch or its capture fails.
Reply start_reply(ChildSlot& slot, LogRing& ring, const StartParams& params,
                  const CaptureStarter& start_capture, const BeforeLaunch& before_launch = nullptr);

// The start route on the process-wide slot and ring.
Reply handle_start(const StartParams& params);

}  // namespace helper
