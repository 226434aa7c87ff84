// The one companion program the service supervises, and the stop route that ends it.
#pragma once

#include <mutex>
#include <optional>

#include "reply.h"
#include "unique_handle.h"

namespace helper {

// A launched child: both handles are closed exactly once, when the record goes.
struct ChildProcess {
  UniqueHandle process_handle;  // full access: terminate and wait
  UniqueHandle thread_handle;   // the main thread's; only ever closed
};

struct ChildSlot {
  std::mutex lock;                    // guards `child`; taken before the log ring's lock
  std::optional<ChildProcess> child;  // last started and not yet stopped; may have ended
};

// The process-wide slot, created empty on first use and never destroyed.
ChildSlot& child_slot();

// With `slot.lock` held: terminates the recorded child with exit code 1, waits for its
// end and releases it. The slot is empty afterwards. Never fails.
void stop_child(ChildSlot& slot);

// The stop route against `slot`: stops its child, if any, and answers 200 with an
// empty body once the child has ended.
Reply stop_reply(ChildSlot& slot);

// The stop route: stop_reply on the process-wide slot.
Reply handle_stop();

}  // namespace helper
