// Writes the HTTP/2 fuzzer's seed corpus: real client conversations produced by
// nghttp2's client session, one file each, without the 24-byte preface (the fuzzer adds
// it). Usage: http2_seed_writer DIRECTORY
#include <nghttp2/nghttp2.h>

#include <cstdio>
#include <fstream>
#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

// Length of the HTTP/2 client connection preface that nghttp2's client session writes first;
// conversation() cuts it off because the fuzzer prepends its own copy.
constexpr std::size_t PREFACE_BYTES = 24;

struct Header {
  std::string name, value;
};

struct Request {
  std::string method = "GET";
  std::string path = "/ping";
  std::vector<Header> extra;
  std::optional<std::string> body;  // sent in DATA frames when present
};

// Puts the four pseudo-headers first in fixed order, then the extras; an extra :authority replaces
// the default at index 2 instead of adding a second one, which is how the browser seed sends a
// foreign or upper-case authority.
std::vector<Header> request_headers(const Request& request) {
  std::vector<Header> headers{{":method", request.method}, {":scheme", "http"},
                              {":authority", "127.0.0.1:47890"}, {":path", request.path}};
  for (const auto& header : request.extra) {
    if (header.name == ":authority") headers[2].value = header.value;
    else headers.push_back(header);
  }
  return headers;
}

// A body handed to nghttp2 piece by piece.
struct BodySource {
  std::string bytes;
  std::size_t sent = 0;
};

// Data-provider read callback: copies at most `length` of the unsent bytes and sets EOF once all
// are out. A 10-byte body read with length 4 gives 4, 4, then 2 with EOF; an empty body gives 0
// with EOF at once, so its stream ends on an empty DATA frame.
ssize_t read_body(nghttp2_session*, std::int32_t, std::uint8_t* out, std::size_t length, std::uint32_t* flags,
                  nghttp2_data_source* source, void*) {
  auto* body = static_cast<BodySource*>(source->ptr);
  const std::size_t n = std::min(length, body->bytes.size() - body->sent);
  std::copy_n(body->bytes.data() + body->sent, n, out);
  body->sent += n;
  if (body->sent == body->bytes.size()) *flags |= NGHTTP2_DATA_FLAG_EOF;
  return static_cast<ssize_t>(n);
}

// One conversation: settings, the requests, then whatever `extra` adds (resets, pings).
std::string conversation(const std::vector<Request>& requests,
                         const std::function<void(nghttp2_session*, const std::vector<std::int32_t>&)>& extra = {}) {
  // No callbacks are set: the session only produces frames, pulled out below with
  // nghttp2_session_mem_send, and never receives any.
  nghttp2_session_callbacks* callbacks = nullptr;
  nghttp2_session_callbacks_new(&callbacks);
  nghttp2_session* session = nullptr;
  nghttp2_session_client_new(&session, callbacks, nullptr);
  nghttp2_session_callbacks_del(callbacks);
  // The empty SETTINGS frame a client must send right after its preface.
  nghttp2_submit_settings(session, NGHTTP2_FLAG_NONE, nullptr, 0);

  // Each BodySource lives on the heap so the pointer stored in its provider stays valid while this
  // vector grows and until the send loop has drained every body.
  std::vector<std::unique_ptr<BodySource>> bodies;
  std::vector<std::int32_t> streams;
  for (const auto& request : requests) {
    const auto headers = request_headers(request);
    std::vector<nghttp2_nv> nva;
    for (const auto& h : headers)
      nva.push_back({(std::uint8_t*)h.name.data(), (std::uint8_t*)h.value.data(), h.name.size(), h.value.size(),
                     NGHTTP2_NV_FLAG_NONE});
    // A request without a body passes no provider, so nghttp2 ends its stream on the HEADERS frame
    // itself.
    nghttp2_data_provider provider{};
    if (request.body) {
      bodies.push_back(std::make_unique<BodySource>(BodySource{*request.body}));
      provider.source.ptr = bodies.back().get();
      provider.read_callback = read_body;
    }
    // Keeps each stream id nghttp2 assigns (a negative error code on failure), in request order,
    // for `extra` to address.
    streams.push_back(
        nghttp2_submit_request(session, nullptr, nva.data(), nva.size(), request.body ? &provider : nullptr, nullptr));
  }
  // Runs after every request is queued, so frames it submits can refer to streams that already
  // exist.
  if (extra) extra(session, streams);

  std::string out;
  for (;;) {
    const std::uint8_t* data = nullptr;
    const ssize_t n = nghttp2_session_mem_send(session, &data);
    if (n <= 0) break;
    out.append(reinterpret_cast<const char*>(data), static_cast<std::size_t>(n));
  }
  nghttp2_session_del(session);
  return out.substr(PREFACE_BYTES);
}

const char* START_BODY = R"({"path":"C:\\tools\\companion.exe","arg":"--port 5000"})";

Request request(std::string method, std::string path, std::vector<Header> extra = {}) {
  return Request{std::move(method), std::move(path), std::move(extra), std::nullopt};
}

// A POST always has a body, even an empty one, so its stream ends with DATA rather than on
// HEADERS.
Request post(std::string path, std::string body, std::vector<Header> extra = {}) {
  return Request{"POST", std::move(path), std::move(extra), std::move(body)};
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s DIRECTORY\n", argv[0]);
    return 2;
  }
  const std::string dir = argv[1];
  // Every conversation is built before any file is written; each seed becomes DIRECTORY/name.h2.
  // The large-body seed's body, over 40000 bytes, exceeds the default 16384-byte frame size, so it
  // spans at least three DATA frames.
  const std::vector<std::pair<std::string, std::string>> seeds{
      {"ping", conversation({request("GET", "/ping")})},
      {"every-route",
       conversation({request("GET", "/ping"), post("/start", START_BODY, {{"content-type", "application/json"}}),
                     post("/stop", ""), request("GET", "/logs")})},
      {"many-pings", conversation(std::vector<Request>(12, request("GET", "/ping")))},
      {"refusals",
       conversation({request("HEAD", "/ping"), request("GET", "/"), request("PUT", "/start"),
                     request("GET", "/Ping"), request("GET", "/ping/x?y=1")})},
      {"browser",
       conversation({request("GET", "/ping", {{"origin", "null"}}),
                     request("GET", "/ping", {{"sec-fetch-site", "cross-site"}}),
                     request("GET", "/ping", {{":authority", "example.com"}}),
                     request("GET", "/ping", {{":authority", "LOCALHOST:47890"}})})},
      {"start-bodies",
       conversation({post("/start", R"(["C:\\a.exe", ""])"), post("/start", "{\"path\":1}"),
                     post("/start", START_BODY, {{"content-type", "text/plain"}}),
                     post("/start", START_BODY, {{"content-type", "Application/JSON; charset=utf-8"}})})},
      {"large-body", conversation({post("/start", std::string(40000, ' ') + START_BODY)})},
      {"reset-and-ping",
       conversation({post("/start", START_BODY), request("GET", "/ping")},
                    [](nghttp2_session* session, const std::vector<std::int32_t>& streams) {
                      // Cancels the first request, the POST, by its stream id, then adds a PING
                      // and a WINDOW_UPDATE of 65536 for the whole connection (stream 0).
                      nghttp2_submit_rst_stream(session, NGHTTP2_FLAG_NONE, streams[0], NGHTTP2_CANCEL);
                      nghttp2_submit_ping(session, NGHTTP2_FLAG_NONE, nullptr);
                      nghttp2_submit_window_update(session, NGHTTP2_FLAG_NONE, 0, 65536);
                    })},
      {"goaway",
       conversation({request("GET", "/ping"), request("GET", "/logs")},
                    [](nghttp2_session* session, const std::vector<std::int32_t>&) {
                      nghttp2_submit_goaway(session, NGHTTP2_FLAG_NONE, 0, NGHTTP2_NO_ERROR, nullptr, 0);
                    })},
      {"small-window",
       conversation({request("GET", "/logs"), request("GET", "/ping")},
                    [](nghttp2_session* session, const std::vector<std::int32_t>&) {
                      // A second SETTINGS: an initial stream window of 3 bytes limits what the
                      // server may send on each stream until a WINDOW_UPDATE, which this client
                      // never sends, and a header table size of 0 tells the server's HPACK encoder
                      // not to use a dynamic table.
                      const nghttp2_settings_entry settings[] = {{NGHTTP2_SETTINGS_INITIAL_WINDOW_SIZE, 3},
                                                                 {NGHTTP2_SETTINGS_HEADER_TABLE_SIZE, 0}};
                      nghttp2_submit_settings(session, NGHTTP2_FLAG_NONE, settings, 2);
                    })},
  };
  for (const auto& [name, bytes] : seeds) {
    std::ofstream file(dir + "/" + name + ".h2", std::ios::binary);
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Checked after the write, so failing to open and failing to write both end here with exit
    // code 1; a usage error returns 2 instead.
    if (!file) {
      std::fprintf(stderr, "cannot write %s/%s.h2\n", dir.c_str(), name.c_str());
      return 1;
    }
  }
  return 0;
}
