// One step of a connection, run so that an exception (an allocation failure, a handler
// that throws) ends that connection and never escapes to the worker thread.
#pragma once

namespace helper {

template <class Step, class Close>
void run_guarded(Step&& step, Close&& close) noexcept {
  try {
    step();
  } catch (...) {
    try {
      close();
    } catch (...) {
      // Closing a socket does not throw; if it did, the connection is lost anyway.
    }
  }
}

}  // namespace helper
