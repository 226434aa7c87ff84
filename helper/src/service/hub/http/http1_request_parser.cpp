#include "http1_request_parser.h"

#include <boost/beast/http/error.hpp>

#include "ascii.h"

namespace helper {

Http1RequestParser::Http1RequestParser(std::uint16_t port) : guard_(port) {
  header_limit(MAX_REQUEST_HEAD_BYTES);
  body_limit(boost::none);  // the start route applies its own limit; others drop the body
  eager(true);
}

void Http1RequestParser::on_request_impl(http::verb, beast::string_view method, beast::string_view target,
                                         int version, beast::error_code& error) {
  if (target.size() > MAX_REQUEST_TARGET_BYTES) {
    limit_error_ = HeadLimitError::TargetTooLong;
    error = http::error::bad_target;
    return;
  }
  if (version != 10 && version != 11) {
    error = http::error::bad_version;
    return;
  }
  method_.assign(method);
  target_.assign(target);
  version_ = version;
}

void Http1RequestParser::on_field_impl(http::field, beast::string_view name_view,
                                       beast::string_view value_view, beast::error_code& error) {
  const std::string_view name = name_view, value = value_view;
  if (++field_count_ > MAX_REQUEST_HEADER_FIELDS) {
    limit_error_ = HeadLimitError::TooManyFields;
    error = http::error::header_limit;
    return;
  }
  guard_.see_header(name, value);
  if (equals_ignoring_case(name, "content-type")) {
    // A repeated Content-Type makes the value unusable as one media type.
    if (content_type_) content_type_->assign("\x01");
    else content_type_.emplace(value);
  } else if (equals_ignoring_case(name, "expect")) {
    if (equals_ignoring_case(value, "100-continue")) expects_continue_ = true;
  }
}

void Http1RequestParser::on_body_init_impl(const boost::optional<std::uint64_t>& length,
                                           beast::error_code& error) {
  if (keep_body_ && length) {
    if (*length > MAX_START_BODY_BYTES) {
      limit_error_ = HeadLimitError::BodyTooLarge;
      error = http::error::body_limit;
      return;
    }
    body_.reserve(static_cast<std::size_t>(*length));
  }
}

std::size_t Http1RequestParser::on_body_impl(beast::string_view data, beast::error_code& error) {
  if (keep_body_) {
    if (body_.size() + data.size() > MAX_START_BODY_BYTES) {
      limit_error_ = HeadLimitError::BodyTooLarge;
      error = http::error::body_limit;
      return 0;
    }
    body_.append(data.data(), data.size());
  }
  return data.size();
}

std::size_t Http1RequestParser::on_chunk_body_impl(std::uint64_t, beast::string_view data,
                                                   beast::error_code& error) {
  return on_body_impl(data, error);
}

}  // namespace helper
