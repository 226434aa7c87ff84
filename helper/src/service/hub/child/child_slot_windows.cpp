// Stopping the supervised child: terminate, wait, close.
#include "child_slot.h"

#include <utility>

namespace helper {

ChildSlot& child_slot() {
  // Never destroyed: a handler may still hold the lock while the process ends.
  static ChildSlot* const slot = new ChildSlot;
  return *slot;
}

void stop_child(ChildSlot& slot) {
  std::optional<ChildProcess> child = std::exchange(slot.child, std::nullopt);
  if (!child) return;
  // Fails when the child has already ended (access denied on Windows); either way the
  // wait below returns once it is gone.
  TerminateProcess(child->process_handle.get(), 1);
  WaitForSingleObject(child->process_handle.get(), INFINITE);
  DWORD exit_code = 0;
  GetExitCodeProcess(child->process_handle.get(), &exit_code);
}  // both handles close here

Reply stop_reply(ChildSlot& slot) {
  {
    std::lock_guard<std::mutex> held(slot.lock);
    stop_child(slot);
  }
  return text_reply(200, std::string());
}

Reply handle_stop() { return stop_reply(child_slot()); }

}  // namespace helper
