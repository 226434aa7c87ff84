/*
 * Reads a server's HTTP/2 output frame by frame and reports the first protocol or framing fault,
 * with the offset of the frame that shows it. client_stream_ids collects the stream ids the client
 * opened with HEADERS, and check_http2_output passes them, with the output, to a Reader. Its run
 * loop splits frames with next_frame and hands each to read_frame, which checks the frame's shape.
 * HEADERS and CONTINUATION feed one open header block, and DATA feeds the stored reply of its
 * stream. Header blocks are decoded by a single HPACK inflater kept for the whole output, and each
 * finished reply is stored by stream id.
 */
#include "http2_reply_checker.h"

#include <nghttp2/nghttp2.h>

#include <charconv>
#include <memory>

#include "reply_rules.h"

namespace fuzz {
namespace {

constexpr std::size_t FRAME_HEADER_BYTES = 9;
// The server never raises the frame size its peer must accept.
constexpr std::size_t MAX_SERVER_FRAME_BYTES = 16'384;

enum FrameType : std::uint8_t {
  DATA = 0, HEADERS = 1, PRIORITY = 2, RST_STREAM = 3, SETTINGS = 4, PUSH_PROMISE = 5,
  PING = 6, GOAWAY = 7, WINDOW_UPDATE = 8, CONTINUATION = 9,
};
// END_STREAM and ACK share bit 0x1; which one it means depends on the frame type.
constexpr std::uint8_t END_STREAM = 0x1, ACK = 0x1, END_HEADERS = 0x4;

struct Frame {
  std::size_t length;
  std::uint8_t type;
  std::uint8_t flags;
  std::int32_t stream_id;
  bool reserved_bit;
  std::string_view payload;
};

// Consumes one frame from the front of `bytes` only when its 9-byte header and whole payload are
// there; otherwise `bytes` is left as it was. Example: 00 00 08 06 00 00 00 00 01 gives length 8,
// type 6 (PING), no flags and stream 1.
std::optional<Frame> next_frame(std::string_view& bytes) {
  if (bytes.size() < FRAME_HEADER_BYTES) return std::nullopt;
  const auto byte = [&](std::size_t i) { return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i])); };
  Frame frame{};
  frame.length = (byte(0) << 16) | (byte(1) << 8) | byte(2);
  frame.type = static_cast<std::uint8_t>(byte(3));
  frame.flags = static_cast<std::uint8_t>(byte(4));
  // The id is big-endian over bytes 5 to 8. Its top bit is the reserved bit and the other 31 bits
  // are the stream id.
  const std::uint32_t id = (byte(5) << 24) | (byte(6) << 16) | (byte(7) << 8) | byte(8);
  frame.reserved_bit = (id & 0x80000000u) != 0;
  frame.stream_id = static_cast<std::int32_t>(id & 0x7fffffffu);
  if (bytes.size() < FRAME_HEADER_BYTES + frame.length) return std::nullopt;
  frame.payload = bytes.substr(FRAME_HEADER_BYTES, frame.length);
  bytes.remove_prefix(FRAME_HEADER_BYTES + frame.length);
  return frame;
}

struct InflaterDeleter {
  void operator()(nghttp2_hd_inflater* inflater) const { nghttp2_hd_inflate_del(inflater); }
};

class Reader {
 public:
  // One inflater serves every header block, since HPACK's dynamic table carries over from block to
  // block and blocks must be decoded in the order sent. client_streams is held by reference and
  // must outlive the Reader.
  Reader(std::string_view output, const std::set<std::int32_t>& client_streams)
      : rest_(output), total_(output.size()), client_streams_(client_streams) {
    nghttp2_hd_inflater* inflater = nullptr;
    nghttp2_hd_inflate_new(&inflater);
    inflater_.reset(inflater);
  }

  Http2Check run() {
    bool first = true;
    // A tail too short for a whole frame ends the loop, and it faults unless nothing is left.
    while (!check_.fault) {
      const std::size_t at = total_ - rest_.size();
      auto frame = next_frame(rest_);
      if (!frame) {
        if (!rest_.empty()) fault("a frame cut off", at);
        break;
      }
      // Only the first frame must be a SETTINGS without ACK; later SETTINGS may be either.
      if (first && (frame->type != SETTINGS || (frame->flags & ACK))) fault("the server's first frame is not SETTINGS", at);
      first = false;
      if (!check_.fault) read_frame(*frame, at);
    }
    // A header block still open when the output ends is reported at the output's end offset.
    if (!check_.fault && header_block_stream_) fault("a header block without its end", total_);
    return std::move(check_);
  }

 private:
  // Keeps only the first fault, so later calls leave it unchanged.
  void fault(std::string what, std::size_t at) {
    if (!check_.fault) check_.fault = what + " (frame at byte " + std::to_string(at) + ")";
  }

  void read_frame(const Frame& frame, std::size_t at) {
    if (frame.length > MAX_SERVER_FRAME_BYTES) return fault("a frame larger than 16,384 bytes", at);
    if (frame.reserved_bit) return fault("the reserved bit is set", at);
    // While a header block is open, the only frame allowed is a CONTINUATION on that block's
    // stream.
    if (header_block_stream_ && (frame.type != CONTINUATION || frame.stream_id != header_block_stream_))
      return fault("a header block interrupted", at);
    switch (frame.type) {
      case SETTINGS:
        // Each setting takes 6 bytes, so the length must be a multiple of 6, and an ACK carries no
        // payload.
        if (frame.stream_id != 0 || frame.length % 6 != 0 || ((frame.flags & ACK) && frame.length != 0))
          return fault("malformed SETTINGS", at);
        return;
      case PING:
        if (frame.stream_id != 0 || frame.length != 8) return fault("malformed PING", at);
        return;
      case GOAWAY:
        if (frame.stream_id != 0 || frame.length < 8) return fault("malformed GOAWAY", at);
        return;
      // Accepted on any stream, stream 0 included.
      case WINDOW_UPDATE:
        if (frame.length != 4) return fault("malformed WINDOW_UPDATE", at);
        return;
      case RST_STREAM:
        if (frame.stream_id == 0 || frame.length != 4) return fault("malformed RST_STREAM", at);
        return;
      case HEADERS:
        return read_headers(frame, at);
      case CONTINUATION:
        if (!header_block_stream_) return fault("CONTINUATION without HEADERS", at);
        if (frame.flags & ~END_HEADERS) return fault("CONTINUATION with unexpected flags", at);
        header_block_.append(frame.payload);
        if (frame.flags & END_HEADERS) finish_header_block(at);
        return;
      case DATA:
        return read_data(frame, at);
      default:
        // PRIORITY, PUSH_PROMISE and any unknown type all fault here.
        return fault("a frame of type " + std::to_string(frame.type) + " from the server", at);
    }
  }

  void read_headers(const Frame& frame, std::size_t at) {
    // HEADERS on a stream not in client_streams faults, and that includes stream 0.
    if (!client_streams_.count(frame.stream_id)) return fault("HEADERS on a stream the client never opened", at);
    // Only END_STREAM (0x1) and END_HEADERS (0x4) may be set; any other bit faults.
    if (frame.flags & ~(END_STREAM | END_HEADERS)) return fault("HEADERS with padding or priority", at);
    // A stream whose reply is already stored may not get HEADERS again, so a trailing header block
    // also counts as a second answer.
    if (check_.replies.count(frame.stream_id))
      return fault("a second HEADERS on stream " + std::to_string(frame.stream_id) + ": answered twice", at);
    // The stream, the payload and whether the block ends the stream are held until END_HEADERS
    // arrives, either here or on a later CONTINUATION.
    header_block_stream_ = frame.stream_id;
    header_block_.assign(frame.payload);
    header_block_ends_stream_ = (frame.flags & END_STREAM) != 0;
    if (frame.flags & END_HEADERS) finish_header_block(at);
  }

  void finish_header_block(std::size_t at) {
    const std::int32_t stream_id = header_block_stream_;
    // The block is closed before decoding, so the next frame is no longer checked as its
    // continuation.
    header_block_stream_ = 0;
    Http2ReplySeen reply;
    std::optional<std::size_t> content_length;
    bool has_date = false, has_content_type = false, first = true;
    auto in = reinterpret_cast<const std::uint8_t*>(header_block_.data());
    std::size_t left = header_block_.size();
    for (;;) {
      nghttp2_nv nv;
      int inflate_flags = 0;
      // The last argument marks the input as the whole block. Each call decodes at most one field,
      // setting EMIT when nv holds one and FINAL when the block is done.
      const ssize_t used = nghttp2_hd_inflate_hd2(inflater_.get(), &nv, &inflate_flags, in, left, 1);
      if (used < 0) return fault("a header block HPACK cannot decode", at);
      in += used;
      left -= static_cast<std::size_t>(used);
      if (inflate_flags & NGHTTP2_HD_INFLATE_EMIT) {
        const std::string_view name(reinterpret_cast<const char*>(nv.name), nv.namelen);
        const std::string_view value(reinterpret_cast<const char*>(nv.value), nv.valuelen);
        // first is true only before the first field, so this fails when :status is not the first
        // field or when it appears again later.
        if (first != (name == ":status")) return fault(":status missing, repeated or not first", at);
        first = false;
        if (name == ":status") {
          // Only three-digit codes with a reason_for text pass, and none below 200, so no 1xx
          // reply is accepted here.
          if (value.size() != 3 || std::from_chars(value.data(), value.data() + 3, reply.status).ptr != value.data() + 3 ||
              !reason_for(reply.status) || reply.status < 200)
            return fault("unexpected :status " + std::string(value), at);
        } else if (name == "content-length") {
          std::size_t n = 0;
          if (content_length || value.empty() ||
              std::from_chars(value.data(), value.data() + value.size(), n).ptr != value.data() + value.size())
            return fault("content-length repeated or not a number", at);
          content_length = n;
        } else if (name == "date") {
          if (has_date || !is_http_date(value)) return fault("date repeated or malformed", at);
          has_date = true;
        } else if (name == "content-type") {
          if (has_content_type) return fault("content-type repeated", at);
          has_content_type = true;
        } else {
          return fault("unexpected reply header \"" + std::string(name) + "\"", at);
        }
      }
      if (inflate_flags & NGHTTP2_HD_INFLATE_FINAL) {
        // Readies the inflater for the next header block.
        nghttp2_hd_inflate_end_headers(inflater_.get());
        break;
      }
      // A call that used all the input without yielding a field or the end means the block stops
      // inside a field; without this check the loop would never end.
      if (!(inflate_flags & NGHTTP2_HD_INFLATE_EMIT) && left == 0) return fault("a header block ends mid-field", at);
    }
    // Unlike the HTTP/1 rules, content-type is required even for an empty body, and no connection
    // header is allowed.
    if (first || !content_length || !has_date || !has_content_type)
      return fault("a reply without :status, content-length, date or content-type", at);
    reply.content_length = *content_length;
    // Example: HEADERS with END_STREAM and content-length 0 is a complete empty reply. With a
    // length equal to a refusal text's size, it is taken as a HEAD reply. Any other length faults.
    if (header_block_ends_stream_) {
      // Only a reply to HEAD ends with its headers while announcing a body; only refusals go to HEAD.
      const auto head_body = head_refusal_body(reply.status);
      if (reply.content_length != 0 && !(head_body && head_body->size() == reply.content_length))
        return fault("a reply ends with its headers but announces a body", at);
      reply.ended = true;
    }
    check_.replies.emplace(stream_id, std::move(reply));
  }

  void read_data(const Frame& frame, std::size_t at) {
    auto it = check_.replies.find(frame.stream_id);
    // Replies are stored only when their header block finishes, so DATA on stream 0 or on a stream
    // with no finished reply lands here.
    if (it == check_.replies.end()) return fault("DATA before the reply's HEADERS", at);
    Http2ReplySeen& reply = it->second;
    if (reply.ended) return fault("DATA after the end of stream " + std::to_string(frame.stream_id), at);
    // Only END_STREAM may be set; the padded bit or any other faults.
    if (frame.flags & ~END_STREAM) return fault("DATA with padding", at);
    reply.body.append(frame.payload);
    // An overrun faults at the frame that causes it, but a short body can only be found at
    // END_STREAM.
    if (reply.body.size() > reply.content_length) return fault("a body longer than its content-length", at);
    if (frame.flags & END_STREAM) {
      reply.ended = true;
      if (reply.body.size() != reply.content_length) return fault("a body shorter than its content-length", at);
      // A refusal that carries its body must carry exactly its text.
      if (auto text = head_refusal_body(reply.status); text && reply.body != *text)
        return fault("refusal body \"" + reply.body + "\" is not its text", at);
    }
  }

  std::string_view rest_;
  std::size_t total_;
  const std::set<std::int32_t>& client_streams_;
  std::unique_ptr<nghttp2_hd_inflater, InflaterDeleter> inflater_;
  std::int32_t header_block_stream_ = 0;  // a header block is open on this stream
  std::string header_block_;
  bool header_block_ends_stream_ = false;
  Http2Check check_;
};

}  // namespace

// Reads `frames` as frames from its first byte, so the caller must pass bytes that start on a
// frame boundary. Scanning stops at the first frame cut short, and only HEADERS ids other than 0
// are kept.
std::set<std::int32_t> client_stream_ids(std::string_view frames) {
  std::set<std::int32_t> ids;
  while (auto frame = next_frame(frames))
    if (frame->type == HEADERS && frame->stream_id != 0) ids.insert(frame->stream_id);
  return ids;
}

Http2Check check_http2_output(std::string_view output, const std::set<std::int32_t>& client_streams) {
  return Reader(output, client_streams).run();
}

}  // namespace fuzz
