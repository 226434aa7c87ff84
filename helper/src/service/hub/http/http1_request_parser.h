// An HTTP/1 request parser that keeps only what routing needs: method, target,
// version, the few headers the server reads, and the body when asked for it.
#pragma once

#include <boost/beast/http/basic_parser.hpp>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "browser_guard.h"
#include "request_limits.h"

namespace helper {

namespace beast = boost::beast;
namespace http = boost::beast::http;

// Most bytes of a request head (request line, header lines and the empty line that ends
// it, with their line endings as sent); a larger head is refused with 431.
inline constexpr std::uint32_t MAX_REQUEST_HEAD_BYTES = 417'792;
// A request target longer than this is refused with 414.
inline constexpr std::size_t MAX_REQUEST_TARGET_BYTES = 65'534;
// More header fields than this are refused with 431.
inline constexpr std::size_t MAX_REQUEST_HEADER_FIELDS = 100;

// Why a request head could not be taken, beyond the parser's own errors.
enum class HeadLimitError { None, HeadTooLarge, TargetTooLong, TooManyFields, BodyTooLarge };

class Http1RequestParser final : public http::basic_parser<true> {
 public:
  explicit Http1RequestParser(std::uint16_t port);

  std::string_view method() const { return method_; }
  std::string_view target() const { return target_; }
  bool http10() const { return version_ == 10; }
  const std::optional<std::string>& content_type() const { return content_type_; }
  bool expects_continue() const { return expects_continue_; }
  bool browser_refused() const { return guard_.refused(); }
  HeadLimitError limit_error() const { return limit_error_; }

  // From here on the body is kept (up to MAX_START_BODY_BYTES), not dropped.
  void keep_body() { keep_body_ = true; }
  std::string& body() { return body_; }

 private:
  void on_request_impl(http::verb, beast::string_view method, beast::string_view target, int version,
                       beast::error_code& error) override;
  void on_response_impl(int, beast::string_view, int, beast::error_code&) override {}
  void on_field_impl(http::field, beast::string_view name, beast::string_view value,
                     beast::error_code& error) override;
  void on_header_impl(beast::error_code& error) override;
  void on_body_init_impl(const boost::optional<std::uint64_t>& length, beast::error_code& error) override;
  std::size_t on_body_impl(beast::string_view data, beast::error_code& error) override;
  void on_chunk_header_impl(std::uint64_t, beast::string_view, beast::error_code&) override {}
  std::size_t on_chunk_body_impl(std::uint64_t, beast::string_view data, beast::error_code& error) override;
  void on_finish_impl(beast::error_code&) override {}

  std::string method_;
  std::string target_;
  int version_ = 11;
  std::optional<std::string> content_type_;
  bool expects_continue_ = false;
  BrowserGuard guard_;
  std::size_t field_count_ = 0;
  HeadLimitError limit_error_ = HeadLimitError::None;
  bool transfer_encoding_seen_ = false;
  std::string last_transfer_coding_;
  bool keep_body_ = false;
  std::string body_;
};

}  // namespace helper
