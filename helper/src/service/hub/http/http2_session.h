// One HTTP/2 connection with prior knowledge, framed by nghttp2. Streams are routed
// like HTTP/1 requests and answered independently of each other. nghttp2's callbacks
// only record what arrived; requests are handed to their handlers after it returns.
// What a client that does not read its replies can make the connection hold is bounded:
// reading stops while output backs up, while too many requests wait, and flow-control
// credit for request bodies is given back only as they are used.
#pragma once

#include <nghttp2/nghttp2.h>

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "browser_guard.h"
#include "handlers.h"
#include "listener.h"
#include "reply.h"
#include "request_budget.h"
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
// Input goes to nghttp2 this much at a time, so that what one read can open (streams,
// replies) stays small before the bounds below are looked at again.
inline constexpr std::size_t HTTP2_FEED_SLICE_BYTES = 1024;
// Replies submitted and not yet sent: above either bound no request is handed to its
// handler, and while the socket is not draining nothing more is read.
inline constexpr std::size_t HTTP2_MAX_UNSENT_REPLIES = 64;
inline constexpr std::size_t HTTP2_MAX_UNSENT_BYTES = 256 * 1024;
// Requests read and not yet handed to their handler; above this nothing more is read.
inline constexpr std::size_t HTTP2_MAX_WAITING_REQUESTS = 64;
// Blocking handlers (start, stop) running at once for one connection; later ones wait.
inline constexpr std::size_t HTTP2_MAX_BLOCKING_IN_FLIGHT = 2;
// Request body bytes one connection may hold before the client's window stays closed:
// flow-control credit for bytes beyond it is given back only as bodies are used.
inline constexpr std::size_t HTTP2_CONNECTION_BODY_BUDGET = 4 * 1024 * 1024;
// What a reply's HEADERS frame is counted as while it waits to be sent.
inline constexpr std::size_t HTTP2_REPLY_HEAD_ESTIMATE = 128;

// One request stream, from its HEADERS frame to its close.
struct Http2Stream {
  explicit Http2Stream(std::uint16_t port) : guard(port) {}

  std::string method;
  std::string path;
  std::optional<std::string> content_type;
  BrowserGuard guard;
  bool queued = false;      // waiting in the session's queue for its handler
  bool dispatched = false;  // answered, or its handler is running
  bool wants_body = false;  // the start route matched: DATA is kept
  bool body_too_large = false;
  std::string body;
  std::size_t window_owed = 0;     // body bytes whose flow-control credit is held back
  std::size_t request_bytes = 0;   // header values and body held, for the budgets
  Reply reply;                     // kept until nghttp2 has sent it
  bool reply_submitted = false;
  std::size_t reply_sent = 0;
  std::size_t unsent = 0;          // counted in the session's unsent bytes
};

class Http2Session : public std::enable_shared_from_this<Http2Session> {
 public:
  Http2Session(tcp::socket socket, std::shared_ptr<ServerContext> context);
  ~Http2Session();
  Http2Session(const Http2Session&) = delete;
  Http2Session& operator=(const Http2Session&) = delete;

  // `received` holds the bytes already read (at least the client preface).
  void start(std::string_view received);

  // nghttp2's callbacks forward here; none of them runs a handler or throws.
  int on_begin_frame(const nghttp2_frame_hd& frame);
  int on_begin_headers(const nghttp2_frame* frame);
  int on_header(const nghttp2_frame* frame, std::string_view name, std::string_view value);
  int on_frame_recv(const nghttp2_frame* frame);
  int on_data_chunk(std::int32_t stream_id, std::string_view data);
  int on_stream_close(std::int32_t stream_id);
  ssize_t read_reply(std::int32_t stream_id, std::uint8_t* out, std::size_t length, std::uint32_t* flags);

 private:
  void pump();
  void pump_once();
  bool may_read() const;
  bool output_congested() const;
  bool feed_slice();
  void start_read();
  void flush();
  void on_written(boost::system::error_code error);
  void close();

  void enqueue(std::int32_t stream_id, Http2Stream& stream);
  void dispatch_waiting();
  // False when the request must wait (for a blocking slot).
  bool dispatch(std::int32_t stream_id, Http2Stream& stream);
  void give_back_window(std::int32_t stream_id, std::size_t bytes);
  void release_body(std::int32_t stream_id, Http2Stream& stream);
  void repay_owed_windows();
  void apply_window_credits();
  void count_request_bytes(Http2Stream& stream, std::ptrdiff_t delta);
  void submit_reply(std::int32_t stream_id, Reply reply);
  void run_blocking(std::int32_t stream_id, std::function<Reply()> handler);

  tcp::socket socket_;
  std::shared_ptr<ServerContext> context_;
  BudgetShare budget_share_;
  nghttp2_session* session_ = nullptr;
  std::map<std::int32_t, Http2Stream> streams_;
  std::deque<std::int32_t> waiting_;          // requests read, not yet dispatched
  std::int32_t highest_stream_id_ = 0;        // of the requests opened so far
  std::vector<std::pair<std::int32_t, std::size_t>> window_credits_;  // given back after mem_recv
  std::size_t body_bytes_ = 0;                // request body bytes held, all streams
  std::size_t request_bytes_ = 0;             // header values and bodies held, all streams
  std::size_t unsent_replies_ = 0;
  std::size_t unsent_bytes_ = 0;
  std::size_t blocking_in_flight_ = 0;
  std::array<char, HTTP2_READ_BUFFER_SIZE> read_buffer_{};
  std::size_t input_begin_ = 0;  // read_buffer_[input_begin_, input_end_) not yet fed
  std::size_t input_end_ = 0;
  std::string output_;  // bytes being written
  bool reading_ = false;
  bool writing_ = false;
  bool waiting_for_budget_ = false;
  bool pumping_ = false;
  bool protocol_error_ = false;  // a callback found the peer in breach of the protocol
  bool failed_ = false;          // a GOAWAY ends the connection once it is sent
  bool closed_ = false;
};

}  // namespace helper
