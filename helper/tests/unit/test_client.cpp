/*
 * Loopback test clients. RawClient writes raw bytes and parses HTTP/1 replies out of a pending_
 * buffer that fill() grows one socket read at a time, so bytes past one reply stay there for the
 * next read_reply, read_exactly or closed_by_server. Http2Client builds a fresh nghttp2 client
 * session for each exchange call, submits every request as its own stream, and alternates sending
 * queued output with feeding socket input into the session until each stream it opened has closed.
 * The nghttp2 callbacks share one State through user_data: a stream id maps to its request's
 * index, so headers and data land in the matching reply, and read_body streams each request's body
 * from that same index. Both clients set a receive timeout on their socket, so a silent server
 * ends a read with an error instead of blocking forever.
 */
#include "test_client.h"

#include <nghttp2/nghttp2.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>
#ifndef _WIN32
#include <sys/socket.h>
#include <sys/time.h>
#endif
#include <cctype>
#include <cstring>
#include <stdexcept>

namespace test {

// Compares names case-insensitively for ASCII after a length check and returns the first match in
// wire order; asking for "content-length" finds a header sent as "Content-Length".
std::optional<std::string> HttpReply::header(const std::string& name) const {
  for (const auto& [key, value] : headers) {
    if (key.size() != name.size()) continue;
    bool same = true;
    for (std::size_t i = 0; i < key.size(); ++i)
      same = same && std::tolower(static_cast<unsigned char>(key[i])) == std::tolower(static_cast<unsigned char>(name[i]));
    if (same) return value;
  }
  return std::nullopt;
}

namespace {

// SO_RCVTIMEO makes a blocking read_some fail after RECEIVE_TIMEOUT_SECONDS; Windows takes the
// limit as a DWORD of milliseconds (30 s gives 30000), other systems take a timeval.
void set_receive_timeout(tcp::socket& socket) {
#ifdef _WIN32
  const DWORD milliseconds = RECEIVE_TIMEOUT_SECONDS * 1000;
  setsockopt(socket.native_handle(), SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&milliseconds),
             sizeof(milliseconds));
#else
  const timeval limit{RECEIVE_TIMEOUT_SECONDS, 0};
  setsockopt(socket.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof(limit));
#endif
}

}  // namespace

// Connects synchronously to the IPv4 loopback address; the throwing asio overload turns a refused
// connection into an exception in the test.
RawClient::RawClient(std::uint16_t port) : socket_(io_) {
  socket_.connect(tcp::endpoint(asio::ip::make_address_v4("127.0.0.1"), port));
  set_receive_timeout(socket_);
}

void RawClient::send(const std::string& bytes) { asio::write(socket_, asio::buffer(bytes)); }

// Appends whatever one read returns, up to 16384 bytes, to pending_; false on any error, which
// covers both end of stream and the receive timeout, so callers cannot tell them apart.
bool RawClient::fill() {
  char chunk[16384];
  boost::system::error_code error;
  std::size_t n = socket_.read_some(asio::buffer(chunk), error);
  if (error) return false;
  pending_.append(chunk, n);
  return true;
}

// Waits until pending_ holds a blank line, splits off the head, then waits for the content-length
// body; with no content-length, or with head_only, the body is empty and any following bytes stay
// in pending_.
std::optional<HttpReply> RawClient::read_reply(bool head_only) {
  std::size_t end;
  while ((end = pending_.find("\r\n\r\n")) == std::string::npos) {
    if (!fill()) return std::nullopt;
  }
  HttpReply reply;
  // The head keeps the last header line's CRLF so every header line below ends in CRLF; the erase
  // also drops the blank line, e.g. end = 10 gives a 12-byte head and erases 14 bytes.
  std::string head = pending_.substr(0, end + 2);
  pending_.erase(0, end + 4);
  std::size_t line_end = head.find("\r\n");
  reply.status_line = head.substr(0, line_end);
  // The code is the three characters after "HTTP/1.1 ", e.g. "HTTP/1.1 200 OK" gives 200.
  reply.status = std::stoi(reply.status_line.substr(9, 3));
  std::size_t at = line_end + 2;
  while (at < head.size()) {
    std::size_t next = head.find("\r\n", at);
    std::string line = head.substr(at, next - at);
    std::size_t colon = line.find(':');
    // Everything after the first colon is the value, with leading spaces stripped; the name keeps
    // its case as sent.
    std::string value = line.substr(colon + 1);
    while (!value.empty() && value.front() == ' ') value.erase(0, 1);
    reply.headers.emplace_back(line.substr(0, colon), value);
    at = next + 2;
  }
  std::size_t length = 0;
  // A reply to HEAD announces a length but carries no body, so head_only skips waiting for one.
  if (auto value = reply.header("content-length"); value && !head_only) length = std::stoul(*value);
  while (pending_.size() < length) {
    if (!fill()) return std::nullopt;
  }
  reply.body = pending_.substr(0, length);
  pending_.erase(0, length);
  return reply;
}

// Returns fewer than n bytes if a read fails first; erasing out.size() removes only what is
// returned.
std::string RawClient::read_exactly(std::size_t n) {
  while (pending_.size() < n) {
    if (!fill()) break;
  }
  std::string out = pending_.substr(0, n);
  pending_.erase(0, out.size());
  return out;
}

// Bytes already pending mean the connection is still delivering, so the answer is false; otherwise
// it blocks, and a failed read, timeout included, counts as closed.
bool RawClient::closed_by_server() {
  while (pending_.empty()) {
    if (!fill()) return true;
  }
  return false;
}

// --- HTTP/2 ---------------------------------------------------------------------------

struct Http2Client::State {
  // Maps each stream id nghttp2 assigned in the current exchange to the index of its request.
  std::map<std::int32_t, std::size_t> index_of_stream;
  std::vector<HttpReply> replies;
  // Request bodies, and below how many bytes of each read_body has handed out, both indexed like
  // replies.
  std::vector<std::string> bodies_to_send;
  std::vector<std::size_t> body_sent;
  // Streams submitted in this exchange that have not closed; exchange keeps looping while it is
  // above zero.
  std::size_t open = 0;
  // Points at the owning client's server_settings so on_frame can record what the server
  // announces.
  std::map<int, std::uint32_t>* settings = nullptr;
};

namespace {

Http2Client::State& state_of(void* user_data) { return *static_cast<Http2Client::State*>(user_data); }

int on_header(nghttp2_session*, const nghttp2_frame* frame, const std::uint8_t* name, std::size_t name_length,
              const std::uint8_t* value, std::size_t value_length, std::uint8_t, void* user_data) {
  auto& state = state_of(user_data);
  auto it = state.index_of_stream.find(frame->hd.stream_id);
  // Frames on streams this exchange did not open, such as connection-level ones, are ignored.
  if (it == state.index_of_stream.end()) return 0;
  HttpReply& reply = state.replies[it->second];
  std::string key(reinterpret_cast<const char*>(name), name_length);
  std::string text(reinterpret_cast<const char*>(value), value_length);
  // The :status pseudo-header sets the numeric status and is still kept in headers.
  if (key == ":status") reply.status = std::stoi(text);
  reply.headers.emplace_back(key, text);
  return 0;
}

int on_data(nghttp2_session*, std::uint8_t, std::int32_t stream_id, const std::uint8_t* data, std::size_t length,
            void* user_data) {
  auto& state = state_of(user_data);
  auto it = state.index_of_stream.find(stream_id);
  if (it != state.index_of_stream.end()) state.replies[it->second].body.append(reinterpret_cast<const char*>(data), length);
  return 0;
}

int on_close(nghttp2_session*, std::int32_t stream_id, std::uint32_t, void* user_data) {
  auto& state = state_of(user_data);
  // Counts down only for streams this exchange opened, so open reaches zero once every request's
  // stream has closed, in any order.
  if (state.index_of_stream.count(stream_id)) --state.open;
  return 0;
}

int on_frame(nghttp2_session*, const nghttp2_frame* frame, void* user_data) {
  // Records entries of the server's SETTINGS frames but skips acknowledgements; a later value for
  // the same id overwrites an earlier one.
  if (frame->hd.type == NGHTTP2_SETTINGS && !(frame->hd.flags & NGHTTP2_FLAG_ACK)) {
    for (std::size_t i = 0; i < frame->settings.niv; ++i)
      (*state_of(user_data).settings)[frame->settings.iv[i].settings_id] = frame->settings.iv[i].value;
  }
  return 0;
}

ssize_t read_body(nghttp2_session*, std::int32_t stream_id, std::uint8_t* out, std::size_t length,
                  std::uint32_t* flags, nghttp2_data_source* source, void* user_data) {
  auto& state = state_of(user_data);
  // The source points at this request's slot in exchange's indices vector; each call copies at
  // most length bytes and sets EOF once the body is done, e.g. a 20000-byte body read 16384 at a
  // time goes as 16384, then 3616 with EOF.
  std::size_t index = source->ptr ? *static_cast<std::size_t*>(source->ptr) : 0;
  const std::string& body = state.bodies_to_send[index];
  std::size_t& sent = state.body_sent[index];
  std::size_t n = std::min(length, body.size() - sent);
  std::memcpy(out, body.data() + sent, n);
  sent += n;
  if (sent == body.size()) *flags |= NGHTTP2_DATA_FLAG_EOF;
  return static_cast<ssize_t>(n);
}

}  // namespace

// state_ is heap-allocated and owned by the client, freed in the destructor; copying is deleted,
// so it is never freed twice.
Http2Client::Http2Client(std::uint16_t port) : socket_(io_), state_(new State) {
  socket_.connect(tcp::endpoint(asio::ip::make_address_v4("127.0.0.1"), port));
  set_receive_timeout(socket_);
  state_->settings = &server_settings;
}

Http2Client::~Http2Client() { delete state_; }

// Each call builds and deletes its own session and resets the per-request state, while
// server_settings accumulates across calls.
std::vector<HttpReply> Http2Client::exchange(const std::vector<Http2Request>& requests) {
  nghttp2_session_callbacks* callbacks;
  nghttp2_session_callbacks_new(&callbacks);
  nghttp2_session_callbacks_set_on_header_callback(callbacks, on_header);
  nghttp2_session_callbacks_set_on_data_chunk_recv_callback(callbacks, on_data);
  nghttp2_session_callbacks_set_on_stream_close_callback(callbacks, on_close);
  nghttp2_session_callbacks_set_on_frame_recv_callback(callbacks, on_frame);
  nghttp2_session* session;
  // state_ becomes the user_data every callback receives.
  nghttp2_session_client_new(&session, callbacks, state_);
  nghttp2_session_callbacks_del(callbacks);
  nghttp2_submit_settings(session, NGHTTP2_FLAG_NONE, nullptr, 0);

  state_->replies.assign(requests.size(), HttpReply{});
  state_->bodies_to_send.assign(requests.size(), std::string());
  state_->body_sent.assign(requests.size(), 0);
  // indices lives until the send loop ends, so the pointer in each provider stays valid while
  // nghttp2 calls read_body.
  std::vector<std::size_t> indices(requests.size());
  for (std::size_t i = 0; i < requests.size(); ++i) {
    const auto& request = requests[i];
    indices[i] = i;
    // The pair only points into existing strings, which is why the pseudo-header names and values
    // are static and requests stays referenced until submission.
    auto nv = [](const std::string& name, const std::string& value) {
      return nghttp2_nv{reinterpret_cast<std::uint8_t*>(const_cast<char*>(name.data())),
                        reinterpret_cast<std::uint8_t*>(const_cast<char*>(value.data())), name.size(), value.size(),
                        NGHTTP2_NV_FLAG_NONE};
    };
    static const std::string METHOD = ":method", PATH = ":path", SCHEME = ":scheme", AUTHORITY = ":authority",
                             HTTP = "http", LOCAL = "127.0.0.1";
    std::vector<nghttp2_nv> headers{nv(METHOD, request.method), nv(PATH, request.path), nv(SCHEME, HTTP)};
    bool has_authority = false;
    for (const auto& [name, value] : request.headers) has_authority = has_authority || name == ":authority";
    if (!has_authority) headers.push_back(nv(AUTHORITY, LOCAL));
    for (const auto& [name, value] : request.headers) headers.push_back(nv(name, value));
    nghttp2_data_provider provider{};
    provider.source.ptr = &indices[i];
    provider.read_callback = read_body;
    if (request.body) state_->bodies_to_send[i] = *request.body;
    // A request without a body is submitted with no data provider, so its HEADERS frame ends the
    // stream.
    std::int32_t id = nghttp2_submit_request(session, nullptr, headers.data(), headers.size(),
                                             request.body ? &provider : nullptr, nullptr);
    // The id is recorded before any frame is exchanged, so callbacks for the stream find the
    // request's index.
    state_->index_of_stream[id] = i;
    ++state_->open;
  }

  char buffer[16384];
  // Writes everything nghttp2 has queued, then reads one chunk and feeds it in; a read error,
  // timeout or a negative result from mem_recv also stops the loop, leaving unfinished replies as
  // they are.
  while (state_->open > 0) {
    const std::uint8_t* data;
    ssize_t n;
    while ((n = nghttp2_session_mem_send(session, &data)) > 0) asio::write(socket_, asio::buffer(data, n));
    // Streams can all close while the previous chunk is fed; checking here avoids blocking on a
    // read nothing will answer.
    if (state_->open == 0) break;
    boost::system::error_code error;
    std::size_t got = socket_.read_some(asio::buffer(buffer), error);
    if (error) break;
    if (nghttp2_session_mem_recv(session, reinterpret_cast<const std::uint8_t*>(buffer), got) < 0) break;
  }
  nghttp2_session_del(session);
  // Clearing the map stops the next exchange's callbacks from matching these stream ids; replies
  // are moved out, and the next call reassigns them.
  state_->index_of_stream.clear();
  return std::move(state_->replies);
}

}  // namespace test
