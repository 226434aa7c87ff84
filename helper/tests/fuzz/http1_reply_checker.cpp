/*
 * Parses a server's HTTP/1 output reply by reply and reports the first framing fault, with the
 * byte offset where reading stood. check_http1_output hands the whole output to a Reader. Its run
 * loop calls read_reply until the bytes are used up, a fault is recorded, or a reply that closes
 * the connection is followed by more bytes. read_reply consumes one head, checks the status line
 * and each header against the rules in reply_rules, and decides whether the connection closes. It
 * then takes the body and appends each reply other than an interim 100 to the result.
 */
#include "http1_reply_checker.h"

#include <cctype>
#include <charconv>

#include "reply_rules.h"

namespace fuzz {
namespace {

// A reply head this long would be a fault in itself; it also bounds the search.
constexpr std::size_t MAX_REPLY_HEAD_BYTES = 8 * 1024;
// Counts header lines after the status line in one head; a seventeenth faults.
constexpr std::size_t MAX_REPLY_HEADERS = 16;

// Only lower-case letters, digits and '-' pass, so a name written as "Content-Length" is refused.
bool is_token_char(char c) {
  return std::islower(static_cast<unsigned char>(c)) || std::isdigit(static_cast<unsigned char>(c)) || c == '-';
}

// Rejects every control byte, tab included, and DEL. An empty value passes; a non-empty one may
// not start or end with a space.
bool is_field_value(std::string_view value) {
  for (char c : value) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7f) return false;
  }
  return value.empty() || (value.front() != ' ' && value.back() != ' ');
}

class Reader {
 public:
  explicit Reader(std::string_view output) : rest_(output), total_(output.size()) {}

  // Stops at the first fault. Once a reply has set closed_, it must be the last thing in the
  // output, so any byte left after it faults.
  Http1Check run() {
    while (!rest_.empty() && !check_.fault) {
      if (closed_) return fail("bytes after a reply that closes the connection");
      read_reply();
    }
    return std::move(check_);
  }

 private:
  // The offset is total_ minus what is left. Because read_reply consumes a whole head before
  // checking it, a fault inside a head points just past that head.
  Http1Check fail(std::string what) {
    check_.fault = what + " (at byte " + std::to_string(total_ - rest_.size()) + ")";
    return std::move(check_);
  }
  void fault(std::string what) { check_.fault = what + " (at byte " + std::to_string(total_ - rest_.size()) + ")"; }

  void read_reply() {
    // Only the first 8 KiB are searched, so a head whose blank line lies further on faults as
    // having no end.
    const std::size_t head_end = rest_.substr(0, MAX_REPLY_HEAD_BYTES).find("\r\n\r\n");
    if (head_end == std::string_view::npos) return fault("a reply head without its end");
    // The head keeps its last line's CRLF, so every line in it ends with CRLF and the searches
    // below for "\r\n" always succeed.
    const std::string_view head = rest_.substr(0, head_end + 2);
    rest_.remove_prefix(head_end + 4);

    const std::size_t line_end = head.find("\r\n");
    const std::string_view status_line = head.substr(0, line_end);
    Http1ReplySeen reply;
    // Example: in "HTTP/1.1 200 OK", bytes 0 to 8 hold the version and a space, 9 to 11 the code,
    // 12 a space and 13 on the reason. Thirteen bytes is therefore the least allowed, which
    // permits an empty reason.
    if (status_line.size() < 13 || (status_line.substr(0, 9) != "HTTP/1.1 " && status_line.substr(0, 9) != "HTTP/1.0 ") ||
        status_line[12] != ' ')
      return fault("malformed status line \"" + std::string(status_line) + "\"");
    // Byte 7 is the minor version digit, which is '0' only for HTTP/1.0.
    reply.http10 = status_line[7] == '0';
    const std::string_view code = status_line.substr(9, 3);
    if (std::from_chars(code.data(), code.data() + 3, reply.status).ptr != code.data() + 3)
      return fault("status is not three digits");
    const auto reason = reason_for(reply.status);
    // The reason must equal the text reason_for gives for that status exactly, and a status it has
    // no text for faults.
    if (!reason || status_line.substr(13) != *reason)
      return fault("status line \"" + std::string(status_line) + "\" has an unknown status or the wrong reason");

    // A 100 reply is checked but not appended to replies, and reading goes on to the reply that
    // follows it.
    if (reply.status == 100) {
      // The interim reply is a bare status line.
      if (head.size() != line_end + 2 || reply.http10) return fault("100 Continue with headers or on HTTP/1.0");
      return;
    }

    std::optional<std::size_t> content_length;
    std::optional<std::string_view> connection;
    bool has_date = false, has_content_type = false;
    std::size_t fields = 0;
    for (std::size_t at = line_end + 2; at < head.size();) {
      const std::size_t end = head.find("\r\n", at);
      const std::string_view line = head.substr(at, end - at);
      at = end + 2;
      if (++fields > MAX_REPLY_HEADERS) return fault("too many reply headers");
      const std::size_t colon = line.find(": ");
      if (colon == std::string_view::npos || colon == 0) return fault("malformed header line \"" + std::string(line) + "\"");
      const std::string_view name = line.substr(0, colon), value = line.substr(colon + 2);
      for (char c : name)
        if (!is_token_char(c)) return fault("header name \"" + std::string(name) + "\" is not a lower-case token");
      if (!is_field_value(value)) return fault("header value of " + std::string(name) + " is malformed");
      if (name == "content-length") {
        // from_chars into an unsigned type takes digits only, and the whole value must be used, so
        // "12a" or "+12" faults.
        std::size_t n = 0;
        if (content_length || value.empty() ||
            std::from_chars(value.data(), value.data() + value.size(), n).ptr != value.data() + value.size())
          return fault("content-length missing a number or repeated");
        content_length = n;
      } else if (name == "date") {
        if (has_date || !is_http_date(value)) return fault("date \"" + std::string(value) + "\" repeated or malformed");
        has_date = true;
      } else if (name == "content-type") {
        if (has_content_type) return fault("content-type repeated");
        has_content_type = true;
      } else if (name == "connection") {
        if (connection || (value != "close" && value != "keep-alive")) return fault("connection header repeated or odd");
        connection = value;
      } else {
        // Any header other than these four faults.
        return fault("unexpected reply header \"" + std::string(name) + "\"");
      }
    }
    // Every reply, even one with an empty body, must carry content-length and date. Content-type
    // is needed only when the length is above zero.
    if (!content_length || !has_date) return fault("a reply without content-length or date");
    if (*content_length > 0 && !has_content_type) return fault("a body without content-type");
    if (connection == "keep-alive" && !reply.http10) return fault("keep-alive header on HTTP/1.1");
    // HTTP/1.1 stays open unless "connection: close" is sent. HTTP/1.0 closes unless "connection:
    // keep-alive" is sent, so a bare HTTP/1.0 reply must end the output.
    closed_ = connection == "close" || (reply.http10 && connection != "keep-alive");

    // A reply to HEAD announces its body and leaves it out; only refusals go to HEAD.
    const auto head_body = head_refusal_body(reply.status);
    // A refusal is taken as a HEAD reply with its body left out when three things hold:
    // content-length equals its text's size, the next bytes are not that text, and the output
    // either ends there or goes on with "HTTP/1.". The body then stays empty; a reply whose body
    // really is the text is read normally.
    const bool body_left_out = head_body && head_body->size() == *content_length &&
                               rest_.substr(0, *content_length) != *head_body &&
                               (rest_.empty() || rest_.substr(0, 7) == "HTTP/1.");
    if (!body_left_out) {
      if (rest_.size() < *content_length) return fault("body shorter than its content-length");
      reply.body.assign(rest_.substr(0, *content_length));
      rest_.remove_prefix(*content_length);
      if (head_body && reply.body != *head_body) return fault("refusal body \"" + reply.body + "\" is not its text");
    }
    // Replies are appended in output order.
    check_.replies.push_back(std::move(reply));
  }

  std::string_view rest_;
  std::size_t total_;
  bool closed_ = false;
  Http1Check check_;
};

}  // namespace

Http1Check check_http1_output(std::string_view output) { return Reader(output).run(); }

}  // namespace fuzz
