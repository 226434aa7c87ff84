// libFuzzer target for the start body reader. Beyond surviving the sanitizers, every
// accepted body must re-encode to JSON that decodes to the same record, and every refusal
// must be one of the reader's messages with a position inside the body.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <string>
#include <string_view>

#include "start_params.h"
#include "start_params_reader.h"

namespace {

// Prints which check failed, the whole fuzz input and a detail, then aborts so libFuzzer records
// the input as a crash.
[[noreturn]] void fail(const char* what, std::string_view body, std::string_view detail) {
  std::fprintf(stderr, "start params fuzz: %s\n  body (%zu bytes): %.*s\n  detail: %.*s\n", what, body.size(),
               static_cast<int>(body.size()), body.data(), static_cast<int>(detail.size()), detail.data());
  std::abort();
}

// Decodes one UTF-8 character at `i`; returns 0 bytes used when the text is not UTF-8.
std::size_t next_code_point(std::string_view text, std::size_t i, std::uint32_t& code_point) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char lead = byte(i);
  std::size_t length = 0;
  std::uint32_t min = 0;
  // Below 0x80 is ASCII; leads 110xxxxx, 1110xxxx and 11110xxx open 2-, 3- and 4-byte forms, `min`
  // being the smallest code point each may carry; a continuation byte or 0xF8 and up as lead gives
  // 0.
  if (lead < 0x80) {
    code_point = lead;
    return 1;
  } else if ((lead & 0xE0) == 0xC0) {
    length = 2, code_point = lead & 0x1F, min = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3, code_point = lead & 0x0F, min = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4, code_point = lead & 0x07, min = 0x10000;
  } else {
    return 0;
  }
  // Needs i < text.size(); a sequence cut off by the end of the text is not UTF-8.
  if (i + length > text.size()) return 0;
  for (std::size_t k = 1; k < length; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) return 0;
    code_point = (code_point << 6) | (byte(i + k) & 0x3F);
  }
  // Rejects overlong forms, values past U+10FFFF and UTF-16 surrogates: C0 80 decodes to 0, below
  // min 0x80, so it gives 0, while C3 A9 gives 0xE9 with length 2.
  if (code_point < min || code_point > 0x10FFFF || (code_point >= 0xD800 && code_point <= 0xDFFF)) return 0;
  return length;
}

void append_hex_escape(std::string& out, std::uint32_t unit) {
  static constexpr char HEX[] = "0123456789abcdef";
  out += "\\u";
  for (int shift = 12; shift >= 0; shift -= 4) out += HEX[(unit >> shift) & 0xF];
}

// JSON text of `value`: with `escape_all`, every character as \u escapes (surrogate pairs
// above the BMP); otherwise only what must be escaped.
std::string quote(std::string_view value, bool escape_all, std::string_view body) {
  std::string out = "\"";
  for (std::size_t i = 0; i < value.size();) {
    std::uint32_t code_point = 0;
    const std::size_t length = next_code_point(value, i, code_point);
    // An accepted field must be UTF-8, so any other byte sequence is a failure in its own right.
    if (length == 0) fail("accepted text is not UTF-8", body, value);
    if (escape_all) {
      if (code_point >= 0x10000) {
        // Splits into a surrogate pair: U+1F600 minus 0x10000 is 0xF600, whose top ten bits 0x3D
        // give D83D and whose low ten bits 0x200 give DE00.
        append_hex_escape(out, 0xD800 + ((code_point - 0x10000) >> 10));
        append_hex_escape(out, 0xDC00 + ((code_point - 0x10000) & 0x3FF));
      } else {
        append_hex_escape(out, code_point);
      }
    } else if (code_point == '"' || code_point == '\\') {
      out += '\\';
      out += static_cast<char>(code_point);
    } else if (code_point < 0x20) {
      append_hex_escape(out, code_point);
    } else {
      out.append(value.substr(i, length));
    }
    i += length;
  }
  out += '"';
  return out;
}

void check_round_trip(const helper::StartParams& params, std::string_view body) {
  // Four re-encodings in all: minimal and all-escaped strings, each as an object with the keys in
  // reverse order and as a two-element array of path then arg; every one must decode to an equal
  // record.
  for (const bool escape_all : {false, true}) {
    const std::string path = quote(params.path, escape_all, body);
    const std::string arg = quote(params.arg, escape_all, body);
    for (const std::string& encoded : {"{\"arg\":" + arg + ",\"path\":" + path + "}", "[" + path + "," + arg + "]"}) {
      const auto again = helper::decode_start_params(encoded);
      if (!again.ok()) fail("re-encoded body refused", body, again.error());
      if (!(again.value() == params)) fail("re-encoded body decodes differently", body, encoded);
    }
  }
}

bool is_digits(std::string_view text) {
  // Empty text is not a number, which also rejects "1." and ".5" in the float check.
  if (text.empty()) return false;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// What an "invalid type" message may name.
bool is_known_unexpected(std::string_view found, bool string_allowed) {
  if (found == "null" || found == "boolean `true`" || found == "boolean `false`" || found == "sequence" ||
      found == "map")
    return true;
  // Checks the prefix and the closing backtick, then strips one leading minus: "integer `-12`"
  // leaves "12".
  const auto number_in = [&](std::string_view prefix, std::string_view& number) {
    if (found.substr(0, prefix.size()) != prefix || found.size() < prefix.size() + 1 || found.back() != '`')
      return false;
    number = found.substr(prefix.size(), found.size() - prefix.size() - 1);
    if (!number.empty() && number.front() == '-') number.remove_prefix(1);
    return true;
  };
  std::string_view number;
  if (number_in("integer `", number)) return is_digits(number);
  if (number_in("floating point `", number)) {
    // A float needs a point with digits on both sides, so 1.5 passes while 1e5 or 2 do not.
    const std::size_t point = number.find('.');
    return point != std::string_view::npos && is_digits(number.substr(0, point)) &&
           is_digits(number.substr(point + 1));
  }
  // A string counts only where a struct was expected; the shortest accepted form, string "", has 9
  // characters.
  return string_allowed && found.size() >= 9 && found.substr(0, 8) == "string \"" && found.back() == '"';
}

bool is_known_message(std::string_view text) {
  static constexpr std::string_view FIXED[] = {
      "EOF while parsing a value", "EOF while parsing a list", "EOF while parsing an object",
      "EOF while parsing a string", "expected `:`", "expected `,` or `]`", "expected `,` or `}`",
      "expected ident", "expected value", "invalid escape", "invalid number", "number out of range",
      "invalid unicode code point", "control character (\\u0000-\\u001F) found while parsing a string",
      "key must be a string", "lone leading surrogate in hex escape", "trailing comma", "trailing characters",
      "unexpected end of hex escape", "recursion limit exceeded", "missing field `path`", "missing field `arg`",
      "duplicate field `path`", "duplicate field `arg`",
      "invalid length 0, expected struct StartParams with 2 elements",
      "invalid length 1, expected struct StartParams with 2 elements"};
  for (const std::string_view fixed : FIXED) {
    if (text == fixed) return true;
  }
  constexpr std::string_view INVALID_TYPE = "invalid type: ";
  // Anything not listed must read "invalid type: X, expected ..." with one of the two endings and
  // a known, nonempty X.
  if (text.substr(0, INVALID_TYPE.size()) != INVALID_TYPE) return false;
  text.remove_prefix(INVALID_TYPE.size());
  for (const std::string_view expected : {std::string_view(", expected a string"),
                                          std::string_view(", expected struct StartParams")}) {
    if (text.size() > expected.size() && text.substr(text.size() - expected.size()) == expected)
      return is_known_unexpected(text.substr(0, text.size() - expected.size()),
                                 expected == ", expected struct StartParams");
  }
  return false;
}

void check_refusal(std::string_view body, std::string_view error) {
  constexpr std::string_view AT_LINE = " at line ";
  constexpr std::string_view COLUMN = " column ";
  // The last " at line " splits message from position, so a message that itself holds the phrase
  // still parses.
  const std::size_t at = error.rfind(AT_LINE);
  if (at == std::string_view::npos) fail("refusal without a position", body, error);
  if (!is_known_message(error.substr(0, at))) fail("unknown refusal message", body, error);

  const std::string_view position = error.substr(at + AT_LINE.size());
  const std::size_t column_at = position.find(COLUMN);
  if (column_at == std::string_view::npos) fail("malformed position", body, error);
  const std::string_view line_text = position.substr(0, column_at);
  const std::string_view column_text = position.substr(column_at + COLUMN.size());
  // At most nine digits keeps strtoul in range even where unsigned long has 32 bits.
  if (!is_digits(line_text) || !is_digits(column_text) || line_text.size() > 9 || column_text.size() > 9)
    fail("malformed position", body, error);
  const std::size_t line = std::strtoul(std::string(line_text).c_str(), nullptr, 10);
  const std::size_t column = std::strtoul(std::string(column_text).c_str(), nullptr, 10);

  // The line must exist and the column must not run past its end.
  if (line == 0) fail("line 0", body, error);
  // Lines are 1-based; each step skips past one newline, ending at the start of line `line`.
  std::size_t line_start = 0;
  for (std::size_t n = 1; n < line; ++n) {
    const std::size_t feed = body.find('\n', line_start);
    if (feed == std::string_view::npos) fail("line beyond the body", body, error);
    line_start = feed + 1;
  }
  // No further newline gives npos, so the last line runs to the end of the body.
  const std::size_t line_end = std::min(body.find('\n', line_start), body.size());
  if (column > line_end - line_start) fail("column beyond its line", body, error);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view body(reinterpret_cast<const char*>(data), size);
  const auto result = helper::decode_start_params(body);
  // Every input ends in exactly one of the two checks, chosen by whether the reader accepted it.
  if (result.ok()) {
    check_round_trip(result.value(), body);
  } else {
    check_refusal(body, result.error());
  }
  return 0;
}
