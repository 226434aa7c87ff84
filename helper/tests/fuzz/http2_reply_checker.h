// A strict reader of what an HTTP/2 server wrote on one connection: frame by frame, the
// header blocks decoded with nghttp2's HPACK inflater, each stream's reply checked for its
// headers, its one final HEADERS frame and a body of exactly content-length bytes.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace fuzz {

inline constexpr std::string_view HTTP2_CLIENT_PREFACE = "PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n";

struct Http2ReplySeen {
  int status = 0;
  std::size_t content_length = 0;
  std::string body;
  bool ended = false;  // END_STREAM seen
};

struct Http2Check {
  std::map<std::int32_t, Http2ReplySeen> replies;  // by stream id
  std::optional<std::string> fault;
};

// Stream ids of the HEADERS frames in what the client sent after its preface (as far as
// its frames can be walked): the only streams a reply may use.
std::set<std::int32_t> client_stream_ids(std::string_view frames);

Http2Check check_http2_output(std::string_view output, const std::set<std::int32_t>& client_streams);

}  // namespace fuzz
