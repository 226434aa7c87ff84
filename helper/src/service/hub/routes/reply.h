// The reply record every handler returns; the server adds the framing headers.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

namespace helper {

inline constexpr std::string_view TEXT_PLAIN_UTF8 = "text/plain; charset=utf-8";

struct Reply {
  std::uint16_t status = 200;
  // The one header a handler sets; every content type the routes use is a constant.
  std::string_view content_type = TEXT_PLAIN_UTF8;
  // Owned text, or a view of constant text that outlives every connection (the ping body).
  std::variant<std::string, std::string_view> body;

  std::string_view body_view() const {
    if (const auto* owned = std::get_if<std::string>(&body)) return *owned;
    return std::get<std::string_view>(body);
  }
};

inline Reply text_reply(std::uint16_t status, std::string text) {
  return Reply{status, TEXT_PLAIN_UTF8, std::move(text)};
}

}  // namespace helper
