// One HTTP/2 connection with prior knowledge, framed by nghttp2. Streams are routed
// like HTTP/1 requests and answered independently of each other.
#pragma once

#include <nghttp2/nghttp2.h>

#include <array>
#include <functional>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "browser_guard.h"
#include "listener.h"
#include "reply.h"
#include "route_table.h"
#include "start_params.h"

namespace helper {

struct ServerContext;

inline constexpr std::uint32_t HTTP2_INITIAL_WINDOW_SIZE = 1'048'576;
inline constexpr std::uint32_t HTTP2_MAX_FRAME_SIZE = 16'384;
inline constexpr std::uint32_t HTTP2_MAX_HEADER_LIST_SIZE = 16'777'216;
inline constexpr std::size_t HTTP2_READ_BUFFER_SIZE = 16 * 1024;
// Output is gathered up to about this much before one write.
inline constexpr std::size_t HTTP2_WRITE_BATCH_BYTES = 64 * 1024;

// One request stream, from its HEADERS frame to its close.
struct Http2Stream {
  explicit Http2Stream(std::uint16_t port) : guard(port) {}

  std::string method;
  std::string path;
  std::optional<std::string> content_type;
  BrowserGuard guard;
  bool dispatched = false;
  bool wants_body = false;  // the start route matched: DATA is kept
  bool body_too_large = false;
  std::string body;
  std::optional<StartParams> start_params;
  Reply reply;              // kept until nghttp2 has sent it
  std::size_t reply_sent = 0;
};

class Http2Session : public std::enable_shared_from_this<Http2Session> {
 public:
  Http2Session(tcp::socket socket, std::shared_ptr<ServerContext> context);
  ~Http2Session();
  Http2Session(const Http2Session&) = delete;
  Http2Session& operator=(const Http2Session&) = delete;

  // `received` holds the bytes already read (at least the client preface).
  void start(std::string_view received);

  // nghttp2's callbacks forward here.
  int on_begin_headers(const nghttp2_frame* frame);
  int on_header(const nghttp2_frame* frame, std::string_view name, std::string_view value);
  int on_frame_recv(const nghttp2_frame* frame);
  int on_data_chunk(std::int32_t stream_id, std::string_view data);
  int on_stream_close(std::int32_t stream_id);
  ssize_t read_reply(std::int32_t stream_id, std::uint8_t* out, std::size_t length, std::uint32_t* flags);

 private:
  bool feed(std::string_view bytes);
  void read_more();
  void flush();
  void on_written(boost::system::error_code error);
  void close();

  void on_headers_done(std::int32_t stream_id, Http2Stream& stream, bool end_stream);
  void on_request_done(std::int32_t stream_id, Http2Stream& stream);
  void route(std::int32_t stream_id, Http2Stream& stream, const StartBodyOutcome* start_body);
  void submit_reply(std::int32_t stream_id, Reply reply);
  void run_blocking(std::int32_t stream_id, std::function<Reply()> handler);

  tcp::socket socket_;
  std::shared_ptr<ServerContext> context_;
  nghttp2_session* session_ = nullptr;
  std::map<std::int32_t, Http2Stream> streams_;
  std::array<char, HTTP2_READ_BUFFER_SIZE> read_buffer_{};
  std::string output_;   // bytes being written
  bool writing_ = false;
  bool closed_ = false;
};

}  // namespace helper
