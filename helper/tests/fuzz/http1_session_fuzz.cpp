// libFuzzer target for an HTTP/1 connection: the input is what a client sends, through
// the protocol sniffer, the request parser, routing and reply framing. Beyond surviving
// the sanitizers, the server's output must read back as well-framed replies, and each
// handler call must be answered exactly once, in order.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "connection_driver.h"
#include "counting_handlers.h"
#include "fuzz_failure.h"
#include "http1_reply_checker.h"
#include "reply_rules.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  // A whole HTTP/2 preface belongs to the other fuzzer.
  if (input.substr(0, 24) == "PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n") return -1;
  const fuzz::ConnectionTranscript transcript = fuzz::drive_connection(input, fuzz::write_size_for(input));

  const fuzz::Http1Check check = fuzz::check_http1_output(transcript.output);
  if (check.fault) fuzz::oracle_failure("http1 fuzz", *check.fault, input, transcript.output);

  std::vector<std::string> seen;
  for (const auto& reply : check.replies)
    if (reply.status == 200) seen.push_back(reply.body);
  // HTTP/1 answers one request after the other, and the client read everything.
  if (auto fault = fuzz::check_handler_replies(seen, transcript.handler_replies, /*in_call_order=*/true))
    fuzz::oracle_failure("http1 fuzz", *fault, input, transcript.output);
  return 0;
}
