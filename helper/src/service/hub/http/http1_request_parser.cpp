#include "http1_request_parser.h"

#include <algorithm>
#include <boost/beast/core/string.hpp>
#include <boost/beast/http/error.hpp>

#include "request_target.h"

namespace helper {

Http1RequestParser::Http1RequestParser(std::uint16_t port) : guard_(port) {
  // The session holds heads to MAX_REQUEST_HEAD_BYTES as sent; what it hands over has
  // every bare LF made CRLF, so up to twice as long.
  header_limit(2 * MAX_REQUEST_HEAD_BYTES);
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
  // Controls, spaces, quotes, backslashes and bytes above ASCII are no part of a URI.
  if (!has_only_uri_characters(target)) {
    error = http::error::bad_target;
    return;
  }
  const RequestTarget parsed = parse_request_target(target);
  if (parsed.form == TargetForm::Absolute) guard_.see_target_authority(parsed.authority);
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
  if (boost::beast::iequals(name, "content-type")) {
    // A repeated Content-Type makes the value unusable as one media type.
    if (content_type_) content_type_->assign("\x01");
    else content_type_.emplace(value);
  } else if (boost::beast::iequals(name, "transfer-encoding")) {
    // The last coding of the last field is the one that frames the body.
    transfer_encoding_seen_ = true;
    std::string_view codings = value;
    while (!codings.empty()) {
      const std::size_t comma = codings.rfind(',');
      std::string_view last = comma == std::string_view::npos ? codings : codings.substr(comma + 1);
      while (!last.empty() && (last.front() == ' ' || last.front() == '\t')) last.remove_prefix(1);
      while (!last.empty() && (last.back() == ' ' || last.back() == '\t')) last.remove_suffix(1);
      if (!last.empty() || comma == std::string_view::npos) {
        last_transfer_coding_.assign(last);
        break;
      }
      codings = codings.substr(0, comma);
    }
  } else if (boost::beast::iequals(name, "expect")) {
    if (boost::beast::iequals(value, "100-continue")) expects_continue_ = true;
  }
}

void Http1RequestParser::on_header_impl(beast::error_code& error) {
  // A body framed by anything but chunked has a length nobody can know: reading it as
  // absent would take its bytes for the next request.
  if (transfer_encoding_seen_ && (!chunked() || !boost::beast::iequals(last_transfer_coding_, "chunked")))
    error = http::error::bad_transfer_encoding;
}

void Http1RequestParser::on_body_init_impl(const boost::optional<std::uint64_t>& length,
                                           beast::error_code& error) {
  if (keep_body_ && length) {
    if (*length > MAX_START_BODY_BYTES) {
      limit_error_ = HeadLimitError::BodyTooLarge;
      error = http::error::body_limit;
      return;
    }
    body_.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(*length, START_BODY_RESERVE_BYTES)));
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
