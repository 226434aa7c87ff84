/*
 * Serves one HTTP/2 connection through nghttp2 with memory input and output. pump runs a single
 * loop that dispatches waiting requests, flushes nghttp2's output to the socket, and feeds read
 * bytes to nghttp2 in slices. nghttp2's callbacks only record state in Http2Stream entries and
 * queue ready requests in waiting_. Routing, handlers and reply submission happen later in
 * dispatch_waiting, outside any nghttp2 call. Flow control is manual: consumed body bytes become
 * window credits applied with nghttp2_session_consume, and they are held back while the bodies
 * held across the connection exceed HTTP2_CONNECTION_BODY_BUDGET.
 */
#include "http2_session.h"

#include <algorithm>
#include <boost/asio/buffer.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/write.hpp>
#include <charconv>
#include <cstring>

#include "guarded.h"
#include "http_date.h"
#include "request_limits.h"
#include "request_target.h"
#include "server_context.h"
#include "start_params_reader.h"

namespace helper {
namespace {

// nghttp2 calls these with the session as user data; each forwards to its owner.
// Nothing may throw across nghttp2's C frames: a failure becomes a callback error.
Http2Session& owner(void* user_data) { return *static_cast<Http2Session*>(user_data); }

template <class Call>
int without_throwing(Call&& call) noexcept {
  try {
    return call();
  } catch (...) {
    return NGHTTP2_ERR_CALLBACK_FAILURE;
  }
}

int on_begin_frame_callback(nghttp2_session*, const nghttp2_frame_hd* frame, void* user_data) {
  return without_throwing([&] { return owner(user_data).on_begin_frame(*frame); });
}

int on_begin_headers_callback(nghttp2_session*, const nghttp2_frame* frame, void* user_data) {
  return without_throwing([&] { return owner(user_data).on_begin_headers(frame); });
}

int on_header_callback(nghttp2_session*, const nghttp2_frame* frame, const std::uint8_t* name,
                       std::size_t name_length, const std::uint8_t* value, std::size_t value_length,
                       std::uint8_t, void* user_data) {
  return without_throwing([&] {
    return owner(user_data).on_header(frame, {reinterpret_cast<const char*>(name), name_length},
                                      {reinterpret_cast<const char*>(value), value_length});
  });
}

int on_frame_recv_callback(nghttp2_session*, const nghttp2_frame* frame, void* user_data) {
  return without_throwing([&] { return owner(user_data).on_frame_recv(frame); });
}

int on_data_chunk_recv_callback(nghttp2_session*, std::uint8_t, std::int32_t stream_id, const std::uint8_t* data,
                                std::size_t length, void* user_data) {
  return without_throwing([&] {
    return owner(user_data).on_data_chunk(stream_id, {reinterpret_cast<const char*>(data), length});
  });
}

int on_stream_close_callback(nghttp2_session*, std::int32_t stream_id, std::uint32_t, void* user_data) {
  return without_throwing([&] { return owner(user_data).on_stream_close(stream_id); });
}

ssize_t read_reply_callback(nghttp2_session*, std::int32_t stream_id, std::uint8_t* out, std::size_t length,
                            std::uint32_t* flags, nghttp2_data_source*, void* user_data) {
  return owner(user_data).read_reply(stream_id, out, length, flags);
}

// With NGHTTP2_NV_FLAG_NONE, nghttp2 copies name and value, so stack buffers such as status and
// length in submit_reply need only live through the submit call.
nghttp2_nv header(std::string_view name, std::string_view value) {
  return {reinterpret_cast<std::uint8_t*>(const_cast<char*>(name.data())),
          reinterpret_cast<std::uint8_t*>(const_cast<char*>(value.data())), name.size(), value.size(),
          NGHTTP2_NV_FLAG_NONE};
}

bool is_request_headers(const nghttp2_frame* frame) {
  // Only a stream's opening request HEADERS match; trailers arrive in another category and are not
  // treated as a new request.
  return frame->hd.type == NGHTTP2_HEADERS && frame->headers.cat == NGHTTP2_HCAT_REQUEST;
}

std::optional<std::string_view> content_type_of(const Http2Stream& stream) {
  if (!stream.content_type) return std::nullopt;
  return std::string_view(*stream.content_type);
}

}  // namespace

// this is the user data for every callback, so owner() casts back to this session. nghttp2 keeps
// its own copies of callbacks and options, which is why both are freed right after the session is
// made.
Http2Session::Http2Session(tcp::socket socket, std::shared_ptr<ServerContext> context)
    : socket_(std::move(socket)), context_(std::move(context)), budget_share_(context_->budget) {
  nghttp2_session_callbacks* callbacks = nullptr;
  nghttp2_session_callbacks_new(&callbacks);
  nghttp2_session_callbacks_set_on_begin_frame_callback(callbacks, on_begin_frame_callback);
  nghttp2_session_callbacks_set_on_begin_headers_callback(callbacks, on_begin_headers_callback);
  nghttp2_session_callbacks_set_on_header_callback(callbacks, on_header_callback);
  nghttp2_session_callbacks_set_on_frame_recv_callback(callbacks, on_frame_recv_callback);
  nghttp2_session_callbacks_set_on_data_chunk_recv_callback(callbacks, on_data_chunk_recv_callback);
  nghttp2_session_callbacks_set_on_stream_close_callback(callbacks, on_stream_close_callback);
  nghttp2_option* options = nullptr;
  nghttp2_option_new(&options);
  // Window updates are ours: credit for a body goes back only as the body is used.
  nghttp2_option_set_no_auto_window_update(options, 1);
  nghttp2_session_server_new2(&session_, callbacks, this, options);
  nghttp2_option_del(options);
  nghttp2_session_callbacks_del(callbacks);
}

Http2Session::~Http2Session() { nghttp2_session_del(session_); }

void Http2Session::start(std::string_view received) {
  const nghttp2_settings_entry settings[] = {
      {NGHTTP2_SETTINGS_INITIAL_WINDOW_SIZE, HTTP2_INITIAL_WINDOW_SIZE},
      {NGHTTP2_SETTINGS_MAX_FRAME_SIZE, HTTP2_MAX_FRAME_SIZE},
      {NGHTTP2_SETTINGS_MAX_HEADER_LIST_SIZE, HTTP2_MAX_HEADER_LIST_SIZE},
  };
  nghttp2_submit_settings(session_, NGHTTP2_FLAG_NONE, settings, std::size(settings));
  // The SETTINGS frame only offers the stream window to the client; the connection window is
  // raised separately to the same size.
  nghttp2_session_set_local_window_size(session_, NGHTTP2_FLAG_NONE, 0, HTTP2_INITIAL_WINDOW_SIZE);
  // Bytes read before the session existed become the first input, at most read_buffer_.size() of
  // them.
  const std::size_t n = std::min(received.size(), read_buffer_.size());
  std::memcpy(read_buffer_.data(), received.data(), n);
  input_begin_ = 0;
  input_end_ = n;
  pump();
}

// --- the connection's loop: dispatch, write, read ----------------------------------

void Http2Session::pump() {
  // pumping_ makes a nested call return at once, leaving the work to the loop that is already
  // running.
  if (pumping_) return;
  pumping_ = true;
  run_guarded([this] { pump_once(); }, [this] { close(); });
  pumping_ = false;
}

void Http2Session::pump_once() {
  // Each pass dispatches, reports held bytes to the budget, and writes. It then feeds one slice of
  // buffered input, starts a socket read when no input is left, or stops when reading is not
  // allowed.
  while (!closed_) {
    dispatch_waiting();
    budget_share_.set(request_bytes_ + (input_end_ - input_begin_));
    flush();
    if (closed_ || failed_ || reading_ || !may_read()) break;
    if (input_begin_ < input_end_) {
      // After a protocol or callback failure, flushing sends the GOAWAY; close follows once
      // nghttp2 wants neither reading nor writing.
      if (!feed_slice()) {
        flush();
        return;
      }
      continue;
    }
    start_read();
    break;
  }
  // If reading stopped because the shared budget is exhausted, one wait is registered, and
  // waiting_for_budget_ prevents a second. The wait resumes pump when the budget frees, or closes
  // if the client leaves.
  if (!closed_ && !failed_ && !reading_ && !waiting_for_budget_ && context_->budget.exhausted()) {
    waiting_for_budget_ = true;
    auto self = shared_from_this();
    when_budget_allows(
        context_->budget, socket_,
        [self] {
          self->waiting_for_budget_ = false;
          self->pump();
        },
        [self] { self->close(); });
  }
}

bool Http2Session::output_congested() const {
  // unsent_bytes_ counts reply bytes submitted but not yet taken by read_reply; output_ holds
  // bytes taken but not yet written to the socket.
  return unsent_replies_ > HTTP2_MAX_UNSENT_REPLIES || unsent_bytes_ + output_.size() > HTTP2_MAX_UNSENT_BYTES;
}

bool Http2Session::may_read() const {
  if (!nghttp2_session_want_read(session_)) return false;
  if (waiting_.size() > HTTP2_MAX_WAITING_REQUESTS) return false;
  // While the socket takes nothing, the client is not reading: read no more from it.
  // When output waits for the client's window instead, reading goes on, or the window
  // update that frees it would never be seen.
  if (writing_ && output_congested()) return false;
  return !context_->budget.exhausted();
}

bool Http2Session::feed_slice() {
  // Input goes to nghttp2 at most HTTP2_FEED_SLICE_BYTES at a time, so dispatch, budget and
  // congestion checks run between slices. Credits recorded by the callbacks are applied as soon as
  // mem_recv returns.
  const std::size_t n = std::min(HTTP2_FEED_SLICE_BYTES, input_end_ - input_begin_);
  const ssize_t used = nghttp2_session_mem_recv(
      session_, reinterpret_cast<const std::uint8_t*>(read_buffer_.data() + input_begin_), n);
  apply_window_credits();
  if (used < 0) {
    // Send a GOAWAY and close once it is out. A peer in breach of the protocol hears so;
    // a failure of ours (no memory) is an internal error.
    const bool ours = used == NGHTTP2_ERR_CALLBACK_FAILURE && !protocol_error_;
    // protocol_error_ tells a rule broken by the peer apart from an exception in a callback, since
    // both arrive here as NGHTTP2_ERR_CALLBACK_FAILURE.
    nghttp2_session_terminate_session(session_, ours ? NGHTTP2_INTERNAL_ERROR : NGHTTP2_PROTOCOL_ERROR);
    failed_ = true;
    // Dropping the rest of the input makes sure nothing more is fed after the session is
    // terminated.
    input_begin_ = input_end_;
    return false;
  }
  input_begin_ += static_cast<std::size_t>(used);
  return true;
}

void Http2Session::start_read() {
  // The read reuses the whole buffer. It starts only once every buffered byte has been fed, so no
  // unfed input is overwritten.
  reading_ = true;
  socket_.async_read_some(asio::buffer(read_buffer_),
                          [self = shared_from_this()](boost::system::error_code error, std::size_t n) {
                            self->reading_ = false;
                            if (error) return self->close();
                            self->input_begin_ = 0;
                            self->input_end_ = n;
                            self->pump();
                          });
}

void Http2Session::flush() {
  if (writing_ || closed_) return;
  // nghttp2's frames are gathered until HTTP2_WRITE_BATCH_BYTES is reached and go out in one
  // async_write. output_ must not change until on_written, hence the writing_ guard.
  while (output_.size() < HTTP2_WRITE_BATCH_BYTES) {
    const std::uint8_t* data = nullptr;
    ssize_t n = nghttp2_session_mem_send(session_, &data);
    if (n <= 0) break;
    output_.append(reinterpret_cast<const char*>(data), static_cast<std::size_t>(n));
  }
  if (output_.empty()) {
    // Nothing to send and nghttp2 wanting neither read nor write, as after a GOAWAY has gone out,
    // means the connection is finished.
    if (!nghttp2_session_want_read(session_) && !nghttp2_session_want_write(session_)) close();
    return;
  }
  writing_ = true;
  asio::async_write(socket_, asio::buffer(output_), [self = shared_from_this()](boost::system::error_code error, std::size_t) {
    self->on_written(error);
  });
}

void Http2Session::on_written(boost::system::error_code error) {
  writing_ = false;
  output_.clear();
  if (error) return close();
  pump();
}

void Http2Session::close() {
  // Repeated calls do nothing, so every error path can call close.
  if (closed_) return;
  closed_ = true;
  boost::system::error_code ignored;
  socket_.shutdown(tcp::socket::shutdown_both, ignored);
  socket_.close(ignored);
}

// --- nghttp2's callbacks: record only ------------------------------------------------

int Http2Session::on_begin_frame(const nghttp2_frame_hd& frame) {
  // A new stream's id must exceed every earlier one; HEADERS on a lower id that is not
  // an open stream (whose trailers it would be) is a connection error.
  if (frame.type == NGHTTP2_HEADERS && frame.stream_id <= highest_stream_id_ && !streams_.count(frame.stream_id)) {
    // This flag makes feed_slice answer with PROTOCOL_ERROR rather than INTERNAL_ERROR for this
    // failure.
    protocol_error_ = true;
    return NGHTTP2_ERR_CALLBACK_FAILURE;
  }
  return 0;
}

int Http2Session::on_begin_headers(const nghttp2_frame* frame) {
  if (!is_request_headers(frame)) return 0;
  highest_stream_id_ = std::max(highest_stream_id_, frame->hd.stream_id);
  // try_emplace leaves an existing record untouched, so a repeated HEADERS frame never resets a
  // stream's state.
  streams_.try_emplace(frame->hd.stream_id, context_->port);
  return 0;
}

int Http2Session::on_header(const nghttp2_frame* frame, std::string_view name, std::string_view value) {
  if (!is_request_headers(frame)) return 0;
  auto it = streams_.find(frame->hd.stream_id);
  if (it == streams_.end()) return 0;
  Http2Stream& stream = it->second;
  // Only method, path and Content-Type count toward request_bytes_; every other header is passed
  // to the browser guard alone.
  if (name == ":method") {
    stream.method.assign(value);
    count_request_bytes(stream, static_cast<std::ptrdiff_t>(value.size()));
  } else if (name == ":path") {
    stream.path.assign(value);
    count_request_bytes(stream, static_cast<std::ptrdiff_t>(value.size()));
  } else if (name == ":authority") {
    stream.guard.see_authority(value);
  } else if (name == "content-type") {
    // A repeated Content-Type makes the value unusable as one media type.
    if (stream.content_type) stream.content_type->assign("\x01");
    else stream.content_type.emplace(value);
    count_request_bytes(stream, static_cast<std::ptrdiff_t>(value.size()));
  } else {
    stream.guard.see_header(name, value);
  }
  return 0;
}

int Http2Session::on_frame_recv(const nghttp2_frame* frame) {
  auto it = streams_.find(frame->hd.stream_id);
  if (it == streams_.end()) return 0;
  Http2Stream& stream = it->second;
  const bool end_stream = (frame->hd.flags & NGHTTP2_FLAG_END_STREAM) != 0;
  if (is_request_headers(frame)) {
    // Only the start route reads a body; every other request is ready as it stands.
    const bool plain = has_only_uri_characters(stream.path) && !stream.guard.refused();
    if (plain && route_request(stream.method, stream.path, content_type_of(stream), nullptr).kind ==
                     RouteDecision::Kind::NeedStartBody) {
      stream.wants_body = true;
      if (end_stream) enqueue(frame->hd.stream_id, stream);
    } else {
      enqueue(frame->hd.stream_id, stream);
    }
  } else if ((frame->hd.type == NGHTTP2_DATA || frame->hd.type == NGHTTP2_HEADERS) && end_stream) {
    // The frame that ends the stream, either the last DATA or the trailers, queues a request that
    // was waiting for its body; enqueue ignores a stream already queued or dispatched.
    enqueue(frame->hd.stream_id, stream);
  }
  return 0;
}

int Http2Session::on_data_chunk(std::int32_t stream_id, std::string_view data) {
  auto it = streams_.find(stream_id);
  if (it == streams_.end() || !it->second.wants_body || it->second.queued || it->second.dispatched) {
    window_credits_.emplace_back(stream_id, data.size());  // dropped, so used at once
    return 0;
  }
  Http2Stream& stream = it->second;
  // The check is on the running total: the chunk that would cross MAX_START_BODY_BYTES is not
  // kept, and the stream is queued for a 413-style refusal through body_too_large.
  if (stream.body.size() + data.size() > MAX_START_BODY_BYTES) {
    // Refused at once; the rest of the body is dropped as it comes.
    stream.body_too_large = true;
    window_credits_.emplace_back(stream_id, data.size());
    release_body(stream_id, stream);
    enqueue(stream_id, stream);
    return 0;
  }
  stream.body.append(data);
  body_bytes_ += data.size();
  count_request_bytes(stream, static_cast<std::ptrdiff_t>(data.size()));
  // While the bodies held by the connection stay within HTTP2_CONNECTION_BODY_BUDGET, the window
  // is given back at once. Beyond it the credit is owed on the stream and repaid by release_body
  // or repay_owed_windows, so the client's window shrinks until bodies are released.
  if (body_bytes_ <= HTTP2_CONNECTION_BODY_BUDGET) {
    window_credits_.emplace_back(stream_id, data.size());
  } else {
    stream.window_owed += data.size();
  }
  return 0;
}

int Http2Session::on_stream_close(std::int32_t stream_id) {
  auto it = streams_.find(stream_id);
  if (it == streams_.end()) return 0;
  Http2Stream& stream = it->second;
  // The stream's share of the unsent totals is undone only if a reply was counted for it. Its body
  // and request bytes are then released and the record erased, so a handler still running for it
  // later finds no stream.
  if (stream.reply_submitted) {
    --unsent_replies_;
    unsent_bytes_ -= stream.unsent;
  }
  release_body(stream_id, stream);
  count_request_bytes(stream, -static_cast<std::ptrdiff_t>(stream.request_bytes));
  streams_.erase(it);
  return 0;
}

ssize_t Http2Session::read_reply(std::int32_t stream_id, std::uint8_t* out, std::size_t length, std::uint32_t* flags) {
  // The next part of the reply body is copied into nghttp2's buffer and the unsent counts drop by
  // the same amount. Example: a 40000-byte body read with length 16384 gives 16384, 16384, then
  // 7232 with EOF set.
  auto it = streams_.find(stream_id);
  if (it == streams_.end()) return NGHTTP2_ERR_TEMPORAL_CALLBACK_FAILURE;
  Http2Stream& stream = it->second;
  const std::string_view body = stream.reply.body_view().substr(stream.reply_sent);
  const std::size_t n = std::min(length, body.size());
  std::memcpy(out, body.data(), n);
  stream.reply_sent += n;
  stream.unsent -= n;
  unsent_bytes_ -= n;
  if (stream.reply_sent == stream.reply.body_view().size()) *flags |= NGHTTP2_DATA_FLAG_EOF;
  return static_cast<ssize_t>(n);
}

// --- requests, outside nghttp2 ---------------------------------------------------------

void Http2Session::enqueue(std::int32_t stream_id, Http2Stream& stream) {
  // queued and dispatched keep a stream from entering waiting_ twice, whatever later frames
  // arrive.
  if (stream.queued || stream.dispatched) return;
  stream.queued = true;
  waiting_.push_back(stream_id);
}

void Http2Session::dispatch_waiting() {
  // Streams go in arrival order, but one that cannot go yet stays in place and later ones may pass
  // it. The loop stops altogether while output is congested, and entries for closed streams are
  // dropped.
  for (auto it = waiting_.begin(); it != waiting_.end() && !output_congested();) {
    auto stream = streams_.find(*it);
    if (stream == streams_.end() || dispatch(*it, stream->second)) {
      it = waiting_.erase(it);
    } else {
      ++it;
    }
  }
  repay_owed_windows();
  apply_window_credits();
}

// Returns false only when a blocking handler is needed and all HTTP2_MAX_BLOCKING_IN_FLIGHT slots
// are taken, which leaves the stream queued; every other path marks it dispatched and returns
// true.
bool Http2Session::dispatch(std::int32_t stream_id, Http2Stream& stream) {
  if (!has_only_uri_characters(stream.path)) {
    stream.dispatched = true;
    release_body(stream_id, stream);
    submit_reply(stream_id, Reply{400, TEXT_PLAIN_UTF8, std::string()});
    return true;
  }
  if (stream.guard.refused()) {
    stream.dispatched = true;
    release_body(stream_id, stream);
    submit_reply(stream_id, browser_guard_reply());
    return true;
  }
  const RouteHandlers& handlers = context_->handlers;
  const bool slot_free = blocking_in_flight_ < HTTP2_MAX_BLOCKING_IN_FLIGHT;
  StartBodyOutcome outcome;
  std::optional<StartParams> start_params;
  const StartBodyOutcome* start_body = nullptr;
  if (stream.wants_body) {
    if (stream.body_too_large) {
      outcome.refusal = body_too_large();
    } else {
      // Returning before decoding and release_body keeps the body, so the next try can decode it.
      if (handlers.start.blocking && !slot_free) return false;
      auto decoded = decode_start_params(stream.body);
      if (decoded) start_params = std::move(decoded).value();
      else outcome.refusal = body_undecodable(decoded.error());
    }
    release_body(stream_id, stream);
    start_body = &outcome;
  }
  RouteDecision decision = route_request(stream.method, stream.path, content_type_of(stream), start_body);
  if (decision.kind == RouteDecision::Kind::Take) {
    BoundHandler handler = bind_handler(handlers, decision.route, std::move(start_params));
    if (handler.blocking && !slot_free) return false;
    stream.dispatched = true;
    if (handler.blocking) {
      run_blocking(stream_id, std::move(handler.run));
    } else {
      submit_reply(stream_id, handler.run());
    }
    return true;
  }
  stream.dispatched = true;
  // A route that still asks for the body here has no outcome to go on, so it is refused as
  // unreadable.
  if (decision.kind == RouteDecision::Kind::NeedStartBody) decision.refusal = body_unreadable("no body");
  submit_reply(stream_id, text_reply(decision.refusal.status, std::move(decision.refusal.text)));
  return true;
}

void Http2Session::release_body(std::int32_t stream_id, Http2Stream& stream) {
  // A second call finds an empty body and nothing owed, so it changes nothing.
  body_bytes_ -= stream.body.size();
  count_request_bytes(stream, -static_cast<std::ptrdiff_t>(stream.body.size()));
  std::string().swap(stream.body);
  if (stream.window_owed != 0) window_credits_.emplace_back(stream_id, stream.window_owed);
  stream.window_owed = 0;
}

void Http2Session::repay_owed_windows() {
  // Nothing is repaid while held bodies exceed the budget; once they fit again, every stream's
  // owed window is credited in one pass.
  if (body_bytes_ > HTTP2_CONNECTION_BODY_BUDGET) return;
  for (auto& [stream_id, stream] : streams_) {
    if (stream.window_owed == 0) continue;
    window_credits_.emplace_back(stream_id, stream.window_owed);
    stream.window_owed = 0;
  }
}

// Credits are applied after mem_recv returns or after dispatch, never from inside an nghttp2
// callback.
void Http2Session::apply_window_credits() {
  for (const auto& [stream_id, bytes] : window_credits_) {
    // A stream that has closed meanwhile still owes the connection its share.
    if (nghttp2_session_consume(session_, stream_id, bytes) != 0) nghttp2_session_consume_connection(session_, bytes);
  }
  window_credits_.clear();
}

void Http2Session::count_request_bytes(Http2Stream& stream, std::ptrdiff_t delta) {
  // delta may be negative. request_bytes_ is the sum over all streams and is reported to the
  // budget share on each pass of pump_once.
  stream.request_bytes += delta;
  request_bytes_ += delta;
}

void Http2Session::run_blocking(std::int32_t stream_id, std::function<Reply()> handler) {
  ++blocking_in_flight_;
  // On completion the slot is freed, the reply is submitted guarded, and pump runs so the reply is
  // flushed and waiting requests retry the freed slot.
  context_->run_blocking(socket_.get_executor(), std::move(handler),
                         [self = shared_from_this(), stream_id](Reply reply) {
                           --self->blocking_in_flight_;
                           run_guarded([&] { self->submit_reply(stream_id, std::move(reply)); },
                                       [&] { self->close(); });
                           self->pump();
                         });
}

void Http2Session::submit_reply(std::int32_t stream_id, Reply reply) {
  if (closed_) return;
  auto it = streams_.find(stream_id);
  if (it == streams_.end()) return;  // the client reset the stream meanwhile
  Http2Stream& stream = it->second;
  stream.reply = std::move(reply);
  stream.reply_sent = 0;

  char status[4];
  // The status is written as exactly three digits into status, and only those three characters are
  // sent.
  std::to_chars(status, status + 3, stream.reply.status);
  char length[24];
  const std::size_t body_size = stream.reply.body_view().size();
  const auto length_end = std::to_chars(length, length + sizeof length, body_size).ptr;
  const nghttp2_nv headers[] = {
      header(":status", {status, 3}),
      header("content-type", stream.reply.content_type),
      header("content-length", {length, static_cast<std::size_t>(length_end - length)}),
      header("date", http_date_now()),
  };
  nghttp2_data_provider provider{};
  provider.read_callback = read_reply_callback;
  // A reply to HEAD says the body's length but carries no body.
  const bool send_body = body_size != 0 && stream.method != "HEAD";
  // If the submit fails, nothing is counted, so the stream stays out of the unsent totals.
  if (nghttp2_submit_response(session_, stream_id, headers, std::size(headers), send_body ? &provider : nullptr) != 0)
    return;
  stream.reply_submitted = true;
  // unsent starts at a fixed head estimate plus the whole body. read_reply lowers it by body bytes
  // only, so the estimate, and a HEAD reply's unsent body, stay counted until on_stream_close
  // subtracts what is left.
  stream.unsent = HTTP2_REPLY_HEAD_ESTIMATE + body_size;
  ++unsent_replies_;
  unsent_bytes_ += stream.unsent;
}

}  // namespace helper
