// libFuzzer target for an HTTP/2 connection with prior knowledge: the input is the
// frames a client sends after its preface (the seeds come from nghttp2's client side),
// through the protocol sniffer, nghttp2's server session, routing and reply submission.
// Beyond surviving the sanitizers, the server's frames must read back as well-formed
// replies, each stream answered at most once and each handler's reply sent at most once.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "connection_driver.h"
#include "fuzz_failure.h"
#include "http2_reply_checker.h"
#include "reply_rules.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view frames(reinterpret_cast<const char*>(data), size);
  std::string input(fuzz::HTTP2_CLIENT_PREFACE);
  input.append(frames);
  const fuzz::ConnectionTranscript transcript = fuzz::drive_connection(input, fuzz::write_size_for(frames));

  const fuzz::Http2Check check = fuzz::check_http2_output(transcript.output, fuzz::client_stream_ids(frames));
  if (check.fault) fuzz::oracle_failure("http2 fuzz", *check.fault, input, transcript.output);

  std::vector<std::string> seen;
  for (const auto& [stream_id, reply] : check.replies)
    if (reply.status == 200 && reply.ended) seen.push_back(reply.body);
  // Streams are answered in any order, and a client may reset one before its reply.
  if (auto fault = fuzz::check_handler_replies(seen, transcript.handler_replies, /*in_call_order=*/false))
    fuzz::oracle_failure("http2 fuzz", *fault, input, transcript.output);
  return 0;
}
