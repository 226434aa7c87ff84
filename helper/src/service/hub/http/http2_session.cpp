#include "http2_session.h"

#include <boost/asio/buffer.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/write.hpp>
#include <charconv>
#include <cstring>

#include "server_context.h"
#include "http1_request_parser.h"
#include "http_date.h"

namespace helper {
namespace {

// nghttp2 calls these with the session as user data; each forwards to its owner.
Http2Session& owner(void* user_data) { return *static_cast<Http2Session*>(user_data); }

int on_begin_headers_callback(nghttp2_session*, const nghttp2_frame* frame, void* user_data) {
  return owner(user_data).on_begin_headers(frame);
}

int on_header_callback(nghttp2_session*, const nghttp2_frame* frame, const std::uint8_t* name,
                       std::size_t name_length, const std::uint8_t* value, std::size_t value_length,
                       std::uint8_t, void* user_data) {
  return owner(user_data).on_header(frame, {reinterpret_cast<const char*>(name), name_length},
                                    {reinterpret_cast<const char*>(value), value_length});
}

int on_frame_recv_callback(nghttp2_session*, const nghttp2_frame* frame, void* user_data) {
  return owner(user_data).on_frame_recv(frame);
}

int on_data_chunk_recv_callback(nghttp2_session*, std::uint8_t, std::int32_t stream_id, const std::uint8_t* data,
                                std::size_t length, void* user_data) {
  return owner(user_data).on_data_chunk(stream_id, {reinterpret_cast<const char*>(data), length});
}

int on_stream_close_callback(nghttp2_session*, std::int32_t stream_id, std::uint32_t, void* user_data) {
  return owner(user_data).on_stream_close(stream_id);
}

ssize_t read_reply_callback(nghttp2_session*, std::int32_t stream_id, std::uint8_t* out, std::size_t length,
                            std::uint32_t* flags, nghttp2_data_source*, void* user_data) {
  return owner(user_data).read_reply(stream_id, out, length, flags);
}

nghttp2_nv header(std::string_view name, std::string_view value) {
  return {reinterpret_cast<std::uint8_t*>(const_cast<char*>(name.data())),
          reinterpret_cast<std::uint8_t*>(const_cast<char*>(value.data())), name.size(), value.size(),
          NGHTTP2_NV_FLAG_NONE};
}

}  // namespace

Http2Session::Http2Session(tcp::socket socket, std::shared_ptr<ServerContext> context)
    : socket_(std::move(socket)), context_(std::move(context)) {
  nghttp2_session_callbacks* callbacks = nullptr;
  nghttp2_session_callbacks_new(&callbacks);
  nghttp2_session_callbacks_set_on_begin_headers_callback(callbacks, on_begin_headers_callback);
  nghttp2_session_callbacks_set_on_header_callback(callbacks, on_header_callback);
  nghttp2_session_callbacks_set_on_frame_recv_callback(callbacks, on_frame_recv_callback);
  nghttp2_session_callbacks_set_on_data_chunk_recv_callback(callbacks, on_data_chunk_recv_callback);
  nghttp2_session_callbacks_set_on_stream_close_callback(callbacks, on_stream_close_callback);
  nghttp2_session_server_new(&session_, callbacks, this);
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
  nghttp2_session_set_local_window_size(session_, NGHTTP2_FLAG_NONE, 0, HTTP2_INITIAL_WINDOW_SIZE);
  if (!feed(received)) return;
  flush();
  read_more();
}

bool Http2Session::feed(std::string_view bytes) {
  ssize_t used = nghttp2_session_mem_recv(session_, reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
  if (used < 0) {
    // A protocol error: send what nghttp2 queued (its GOAWAY), then close.
    nghttp2_session_terminate_session(session_, NGHTTP2_PROTOCOL_ERROR);
    flush();
    return false;
  }
  return true;
}

void Http2Session::read_more() {
  if (closed_ || !nghttp2_session_want_read(session_)) return;
  socket_.async_read_some(asio::buffer(read_buffer_),
                          [self = shared_from_this()](boost::system::error_code error, std::size_t n) {
                            if (error) return self->close();
                            if (!self->feed({self->read_buffer_.data(), n})) return;
                            self->flush();
                            self->read_more();
                          });
}

void Http2Session::flush() {
  if (writing_ || closed_) return;
  while (output_.size() < HTTP2_WRITE_BATCH_BYTES) {
    const std::uint8_t* data = nullptr;
    ssize_t n = nghttp2_session_mem_send(session_, &data);
    if (n <= 0) break;
    output_.append(reinterpret_cast<const char*>(data), static_cast<std::size_t>(n));
  }
  if (output_.empty()) {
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
  flush();
}

void Http2Session::close() {
  if (closed_) return;
  closed_ = true;
  boost::system::error_code ignored;
  socket_.shutdown(tcp::socket::shutdown_both, ignored);
  socket_.close(ignored);
}

int Http2Session::on_begin_headers(const nghttp2_frame* frame) {
  if (frame->hd.type == NGHTTP2_HEADERS && frame->headers.cat == NGHTTP2_HCAT_REQUEST)
    streams_.try_emplace(frame->hd.stream_id, context_->port);
  return 0;
}

int Http2Session::on_header(const nghttp2_frame* frame, std::string_view name, std::string_view value) {
  if (frame->hd.type != NGHTTP2_HEADERS || frame->headers.cat != NGHTTP2_HCAT_REQUEST) return 0;
  auto it = streams_.find(frame->hd.stream_id);
  if (it == streams_.end()) return 0;
  Http2Stream& stream = it->second;
  if (name == ":method") {
    stream.method.assign(value);
  } else if (name == ":path") {
    stream.path.assign(value);
  } else if (name == ":authority") {
    stream.guard.see_authority(value);
  } else if (name == "content-type") {
    // A repeated Content-Type makes the value unusable as one media type.
    if (stream.content_type) stream.content_type->assign("\x01");
    else stream.content_type.emplace(value);
  } else {
    stream.guard.see_header(name, value);
  }
  return 0;
}

int Http2Session::on_frame_recv(const nghttp2_frame* frame) {
  auto it = streams_.find(frame->hd.stream_id);
  if (it == streams_.end()) return 0;
  const bool end_stream = (frame->hd.flags & NGHTTP2_FLAG_END_STREAM) != 0;
  if (frame->hd.type == NGHTTP2_HEADERS && frame->headers.cat == NGHTTP2_HCAT_REQUEST) {
    on_headers_done(frame->hd.stream_id, it->second, end_stream);
  } else if ((frame->hd.type == NGHTTP2_DATA || frame->hd.type == NGHTTP2_HEADERS) && end_stream) {
    on_request_done(frame->hd.stream_id, it->second);
  }
  return 0;
}

int Http2Session::on_data_chunk(std::int32_t stream_id, std::string_view data) {
  auto it = streams_.find(stream_id);
  if (it == streams_.end()) return 0;
  Http2Stream& stream = it->second;
  if (!stream.wants_body || stream.dispatched) return 0;
  if (stream.body.size() + data.size() > MAX_START_BODY_BYTES) {
    // Refused at once; the rest of the body is dropped as it comes.
    StartBodyOutcome outcome{body_too_large()};
    std::string().swap(stream.body);
    route(stream_id, stream, &outcome);
    return 0;
  }
  stream.body.append(data);
  return 0;
}

int Http2Session::on_stream_close(std::int32_t stream_id) {
  streams_.erase(stream_id);
  return 0;
}

void Http2Session::on_headers_done(std::int32_t stream_id, Http2Stream& stream, bool end_stream) {
  if (stream.guard.refused()) {
    stream.dispatched = true;
    submit_reply(stream_id, browser_guard_reply());
    return;
  }
  route(stream_id, stream, nullptr);
  if (end_stream) on_request_done(stream_id, stream);
}

void Http2Session::on_request_done(std::int32_t stream_id, Http2Stream& stream) {
  if (!stream.wants_body || stream.dispatched) return;
  StartBodyOutcome outcome;
  auto decoded = decode_start_params(stream.body);
  std::string().swap(stream.body);
  if (decoded) {
    stream.start_params = std::move(decoded).value();
  } else {
    outcome.refusal = body_undecodable(decoded.error());
  }
  route(stream_id, stream, &outcome);
}

void Http2Session::route(std::int32_t stream_id, Http2Stream& stream, const StartBodyOutcome* start_body) {
  RouteDecision decision = route_request(
      stream.method, stream.path,
      stream.content_type ? std::optional<std::string_view>(*stream.content_type) : std::nullopt, start_body);
  switch (decision.kind) {
    case RouteDecision::Kind::NeedStartBody:
      stream.wants_body = true;
      return;
    case RouteDecision::Kind::Refuse:
      stream.dispatched = true;
      submit_reply(stream_id, text_reply(decision.refusal.status, std::move(decision.refusal.text)));
      return;
    case RouteDecision::Kind::Take:
      break;
  }
  stream.dispatched = true;
  const RouteHandlers& handlers = context_->handlers;
  switch (decision.route) {
    case RouteId::Ping:
      return submit_reply(stream_id, handlers.ping());
    case RouteId::Logs:
      return submit_reply(stream_id, handlers.logs());
    case RouteId::Stop:
      return run_blocking(stream_id, [this] { return context_->handlers.stop(); });
    case RouteId::Start:
      return run_blocking(stream_id, [this, params = std::move(*stream.start_params)]() mutable {
        return context_->handlers.start(std::move(params));
      });
  }
}

void Http2Session::run_blocking(std::int32_t stream_id, std::function<Reply()> handler) {
  context_->run_blocking(socket_.get_executor(), std::move(handler),
                         [self = shared_from_this(), stream_id](Reply reply) {
                           self->submit_reply(stream_id, std::move(reply));
                           self->flush();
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
  nghttp2_submit_response(session_, stream_id, headers, std::size(headers), send_body ? &provider : nullptr);
}

ssize_t Http2Session::read_reply(std::int32_t stream_id, std::uint8_t* out, std::size_t length, std::uint32_t* flags) {
  auto it = streams_.find(stream_id);
  if (it == streams_.end()) return NGHTTP2_ERR_TEMPORAL_CALLBACK_FAILURE;
  Http2Stream& stream = it->second;
  const std::string_view body = stream.reply.body_view().substr(stream.reply_sent);
  const std::size_t n = std::min(length, body.size());
  std::memcpy(out, body.data(), n);
  stream.reply_sent += n;
  if (stream.reply_sent == stream.reply.body_view().size()) *flags |= NGHTTP2_DATA_FLAG_EOF;
  return static_cast<ssize_t>(n);
}

}  // namespace helper
