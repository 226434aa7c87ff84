// Digest check before any lock; stop, launch and capture under the slot lock.
#include "start_handler.h"

#include "child_launch.h"
#include "expected_program_digest.h"
#include "file_digest.h"
#include "program_file.h"
#include "os_error.h"
#include "output_capture.h"
#include "digest_mismatch_text.h"

namespace helper {
namespace {

Reply failed_start(LogRing& ring, std::string text) {
  ring.append(text);
  return text_reply(200, std::move(text));
}

}  // namespace

Reply start_reply(ChildSlot& slot, LogRing& ring, const StartParams& params,
                  const CaptureStarter& start_capture, const BeforeLaunch& before_launch) {
  // Hashing a large file must not hold up stops or other starts: no lock yet.
  FileDigest digest = file_digest_hex(params.path);
  if (digest.hex.size() != EXPECTED_PROGRAM_DIGEST.size() || digest.hex != EXPECTED_PROGRAM_DIGEST) {
    return text_reply(200, digest_mismatch_text(digest.hex, EXPECTED_PROGRAM_DIGEST));
  }

  std::lock_guard<std::mutex> held(slot.lock);
  stop_child(slot);
  if (before_launch) before_launch();
  // The verified file stays open, unchangeable, until the child exists. It is started
  // by the final path of that open file: a link on the way as sent may lead elsewhere
  // by now, the held file's own path cannot.
  auto application = final_path_of(digest.file.get());
  if (!application) return failed_start(ring, os_error_text(application.error()));
  auto launched = launch_child(application.value(), params.path, params.arg);
  digest.file.reset();
  if (!launched) return failed_start(ring, std::move(launched).error());

  slot.child = std::move(launched.value().process);
  auto capture = start_capture(std::move(launched.value().stderr_read), ring);
  if (!capture) {
    // A child nobody reads would block on a full pipe: end it, as a stop would.
    stop_child(slot);
    return failed_start(ring, os_error_text(capture.error()));
  }
  return text_reply(200, std::string());
}

Reply handle_start(const StartParams& params) {
  static const CaptureStarter CAPTURE = [](UniqueHandle pipe, LogRing& ring) {
    return start_output_capture(std::move(pipe), ring);
  };
  return start_reply(child_slot(), log_ring(), params, CAPTURE);
}

}  // namespace helper
