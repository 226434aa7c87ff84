// Drives one server connection in process: the real session code on one end of a socket
// pair, the fuzz input written to the other end, and everything the server wrote read
// back. The io_context is polled until nothing moves, so a run is deterministic.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace fuzz {

// The port the browser guard accepts in a Host or :authority header.
inline constexpr unsigned short FUZZ_SERVER_PORT = 47890;
// Output beyond this is not kept (the input is far smaller; a loop would show here).
inline constexpr std::size_t MAX_SERVER_OUTPUT_BYTES = 64 * 1024 * 1024;

struct ConnectionTranscript {
  std::string output;                        // every byte the server wrote, in order
  std::vector<std::string> handler_replies;  // the body of each handler call, in call order
  bool server_closed = false;                // the server closed its end
};

// Writes `input` in pieces of `write_size` bytes (0: all at once), letting the server
// run dry between pieces, then half-closes and runs it dry once more.
ConnectionTranscript drive_connection(std::string_view input, std::size_t write_size);

// A write size picked from the input itself, so that a given input always splits the
// same way while the corpus as a whole tries many splits.
std::size_t write_size_for(std::string_view input);

}  // namespace fuzz
