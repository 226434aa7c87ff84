// Byte-level JSON reading for the start body; see json_reader.h.
#include "json_reader.h"

#include <bitset>
#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

#include "utf8_sequence.h"

namespace helper {
namespace {

// Takes an int so that peek()'s END (-1) can be passed in; END is never a digit.
bool is_digit(int c) { return c >= '0' && c <= '9'; }

// A return of -1 marks a non-hex byte, which read_hex_escape reports as invalid_escape.
int hex_value(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Checks raw string bytes as UTF-8 as they go by. Escapes always decode to whole
// characters, so one that interrupts a multi-byte sequence makes the text invalid.
class Utf8Check {
 public:
  // A byte that starts no sequence (length 0), or a continuation that utf8_continues rejects for
  // the lead byte and its position, sets invalid_. After that, every later byte is ignored.
  void feed(unsigned char c) {
    if (invalid_) return;
    if (pending_ == 0) {
      const int length = utf8_sequence_length(c);
      if (length == 0) {
        invalid_ = true;
        return;
      }
      lead_ = c;
      taken_ = 1;
      pending_ = length - 1;
    } else if (!utf8_continues(lead_, taken_, c)) {
      invalid_ = true;
    } else {
      ++taken_;
      --pending_;
    }
  }
  // An escape that arrives while pending_ is nonzero means a raw multi-byte sequence was cut short
  // before it.
  void interrupt() {
    if (pending_ != 0) invalid_ = true;
  }
  // False also when a sequence is still open at the closing quote.
  bool complete() const { return !invalid_ && pending_ == 0; }

 private:
  std::uint8_t lead_ = 0;  // of the sequence under way
  int taken_ = 0;          // its bytes seen so far
  int pending_ = 0;        // its bytes still to come
  bool invalid_ = false;
};

// Example: U+00E9 is below 0x800, so it becomes 0xC0|3 = 0xC3, then 0x80|0x29 = 0xA9. Callers pass
// only non-surrogate BMP units or combined pairs up to 0x10FFFF, so four bytes are always enough.
void append_utf8(JsonTextSink& sink, std::uint32_t code_point) {
  char bytes[4];
  std::size_t n = 0;
  if (code_point < 0x80) {
    bytes[n++] = static_cast<char>(code_point);
  } else if (code_point < 0x800) {
    bytes[n++] = static_cast<char>(0xC0 | (code_point >> 6));
    bytes[n++] = static_cast<char>(0x80 | (code_point & 0x3F));
  } else if (code_point < 0x10000) {
    bytes[n++] = static_cast<char>(0xE0 | (code_point >> 12));
    bytes[n++] = static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
    bytes[n++] = static_cast<char>(0x80 | (code_point & 0x3F));
  } else {
    bytes[n++] = static_cast<char>(0xF0 | (code_point >> 18));
    bytes[n++] = static_cast<char>(0x80 | ((code_point >> 12) & 0x3F));
    bytes[n++] = static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
    bytes[n++] = static_cast<char>(0x80 | (code_point & 0x3F));
  }
  sink.append(std::string_view(bytes, n));
}

// The magnitude of the most negative int64, which is the largest negative integer store_integer
// can keep as signed.
constexpr std::uint64_t TWO_POW_63 = std::uint64_t{1} << 63;

}  // namespace

std::string_view json_fault_text(JsonFault fault) {
  switch (fault) {
    case JsonFault::none: return "";
    case JsonFault::eof_while_parsing_value: return "EOF while parsing a value";
    case JsonFault::eof_while_parsing_list: return "EOF while parsing a list";
    case JsonFault::eof_while_parsing_object: return "EOF while parsing an object";
    case JsonFault::eof_while_parsing_string: return "EOF while parsing a string";
    case JsonFault::expected_colon: return "expected `:`";
    case JsonFault::expected_list_comma_or_end: return "expected `,` or `]`";
    case JsonFault::expected_object_comma_or_end: return "expected `,` or `}`";
    case JsonFault::expected_ident: return "expected ident";
    case JsonFault::expected_value: return "expected value";
    case JsonFault::invalid_escape: return "invalid escape";
    case JsonFault::invalid_number: return "invalid number";
    case JsonFault::number_out_of_range: return "number out of range";
    case JsonFault::invalid_unicode_code_point: return "invalid unicode code point";
    case JsonFault::control_character_in_string:
      return "control character (\\u0000-\\u001F) found while parsing a string";
    case JsonFault::key_must_be_a_string: return "key must be a string";
    case JsonFault::lone_leading_surrogate: return "lone leading surrogate in hex escape";
    case JsonFault::trailing_comma: return "trailing comma";
    case JsonFault::trailing_characters: return "trailing characters";
    case JsonFault::unexpected_end_of_hex_escape: return "unexpected end of hex escape";
    case JsonFault::recursion_limit_exceeded: return "recursion limit exceeded";
  }
  return "";
}

JsonPosition json_position_of(std::string_view body, std::size_t offset) {
  JsonPosition position{1, 0};
  std::size_t line_start = 0;
  for (std::size_t i = 0; i < offset && i < body.size(); ++i) {
    if (body[i] == '\n') {
      ++position.line;
      line_start = i + 1;
    }
  }
  position.column = offset - line_start;
  return position;
}

// Only JSON's four whitespace bytes are skipped; END matches none of them, so the loop also stops
// at the end of the body.
int JsonReader::skip_whitespace() {
  for (;;) {
    const int c = peek();
    if (c != ' ' && c != '\n' && c != '\t' && c != '\r') return c;
    ++index_;
  }
}

bool JsonReader::fail_at_peek(JsonFault fault) {
  fault_ = fault;
  fault_offset_ = index_ < body_.size() ? index_ + 1 : body_.size();
  return false;
}

bool JsonReader::fail_here(JsonFault fault) {
  fault_ = fault;
  fault_offset_ = index_;
  return false;
}

// Unescaped runs go to the sink as slices of the body, so a string with no escapes reaches it in
// one piece. Each escape's decoded bytes are appended between runs.
bool JsonReader::read_string(JsonTextSink& sink) {
  Utf8Check utf8;
  std::size_t run_start = index_;  // first byte not yet handed to the sink
  for (;;) {
    if (index_ >= body_.size()) return fail_here(JsonFault::eof_while_parsing_string);
    const auto c = static_cast<unsigned char>(body_[index_]);
    if (c == '"') {
      sink.append(body_.substr(run_start, index_ - run_start));
      ++index_;
      // The text is checked as a whole once the string is complete.
      if (!utf8.complete()) return fail_here(JsonFault::invalid_unicode_code_point);
      return true;
    }
    if (c == '\\') {
      sink.append(body_.substr(run_start, index_ - run_start));
      ++index_;
      // This must come before read_escape, so that a raw sequence left open before the escape is
      // caught.
      utf8.interrupt();
      if (!read_escape(&sink)) return false;
      // The run restarts after the escape, so the escape's source text is never appended alongside
      // its decoded bytes.
      run_start = index_;
      continue;
    }
    if (c < 0x20) {
      // The control byte is consumed first, so the reported position is after it.
      ++index_;
      return fail_here(JsonFault::control_character_in_string);
    }
    utf8.feed(c);
    ++index_;
  }
}

// Neither UTF-8 nor surrogate pairing is checked here, and nothing is decoded.
bool JsonReader::skip_string() {
  for (;;) {
    if (index_ >= body_.size()) return fail_here(JsonFault::eof_while_parsing_string);
    const auto c = static_cast<unsigned char>(body_[index_]);
    if (c == '"') {
      ++index_;
      return true;
    }
    if (c == '\\') {
      ++index_;
      if (!read_escape(nullptr)) return false;
      continue;
    }
    // Unlike a decoded string, the position is that of the byte before it.
    if (c < 0x20) return fail_here(JsonFault::control_character_in_string);
    ++index_;
  }
}

// After the backslash. Without a sink the escape is only checked for form: a skipped
// string may hold unpaired surrogates.
bool JsonReader::read_escape(JsonTextSink* sink) {
  if (index_ >= body_.size()) return fail_here(JsonFault::eof_while_parsing_string);
  // The escape letter is consumed before any check, so invalid_escape is reported after it.
  const char c = body_[index_++];
  char simple = 0;
  switch (c) {
    case '"': simple = '"'; break;
    case '\\': simple = '\\'; break;
    case '/': simple = '/'; break;
    case 'b': simple = '\b'; break;
    case 'f': simple = '\f'; break;
    case 'n': simple = '\n'; break;
    case 'r': simple = '\r'; break;
    case 't': simple = '\t'; break;
    case 'u': break;
    default: return fail_here(JsonFault::invalid_escape);
  }
  // simple stays 0 only for 'u', because no simple escape decodes to NUL.
  if (simple != 0) {
    if (sink != nullptr) sink->append(std::string_view(&simple, 1));
    return true;
  }

  std::uint16_t unit = 0;
  if (!read_hex_escape(unit)) return false;
  if (sink == nullptr) return true;
  // A trailing-half unit with no leading half before it is refused, with the same fault as an
  // unpaired leading half.
  if (unit >= 0xDC00 && unit <= 0xDFFF) return fail_here(JsonFault::lone_leading_surrogate);
  if (unit < 0xD800 || unit > 0xDBFF) {
    append_utf8(*sink, unit);
    return true;
  }
  // A leading surrogate must be followed at once by the escape of a trailing one.
  for (const char expected : {'\\', 'u'}) {
    if (index_ >= body_.size()) return fail_here(JsonFault::eof_while_parsing_string);
    if (body_[index_++] != expected) return fail_here(JsonFault::unexpected_end_of_hex_escape);
  }
  std::uint16_t trailing = 0;
  if (!read_hex_escape(trailing)) return false;
  if (trailing < 0xDC00 || trailing > 0xDFFF) return fail_here(JsonFault::lone_leading_surrogate);
  // Example: 0xD83D and 0xDE00 give 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, which is encoded as
  // four bytes.
  append_utf8(*sink, 0x10000 + ((std::uint32_t{unit} - 0xD800) << 10) + (trailing - 0xDC00u));
  return true;
}

bool JsonReader::read_hex_escape(std::uint16_t& unit) {
  constexpr std::size_t HEX_ESCAPE_DIGITS = 4;
  // index_ never exceeds the body's size, so this subtraction cannot wrap. With fewer than four
  // bytes left, the cursor jumps to the end and the fault is reported there, whatever those bytes
  // are.
  if (body_.size() - index_ < HEX_ESCAPE_DIGITS) {
    index_ = body_.size();
    return fail_here(JsonFault::eof_while_parsing_string);
  }
  unit = 0;
  for (std::size_t i = 0; i < HEX_ESCAPE_DIGITS; ++i) {
    const int value = hex_value(static_cast<unsigned char>(body_[index_++]));
    if (value < 0) return fail_here(JsonFault::invalid_escape);
    // Example: "00e9" builds 0x00E9, one hex digit per shift of four bits.
    unit = static_cast<std::uint16_t>((unit << 4) | value);
  }
  return true;
}

// What the digits of a number said, as far as they have been read.
struct JsonReader::NumberScan {
  // Only integer-part digits are added here, never fraction digits. Once 64 bits would overflow,
  // beyond_64_bits freezes the value.
  std::uint64_t significand = 0;
  bool beyond_64_bits = false;
  bool zero_mantissa = true;
  // Decimal exponent of the leading significant digit, before the explicit exponent;
  // it tells an overflow from an underflow when the value has no double.
  std::int64_t magnitude = 0;
  bool is_float = false;
  // The exponent ran past 32 bits and makes the value zero: the rest was skipped.
  bool vanished = false;
};

// The integer part, fraction and exponent are read in that order, each only when its lead byte
// comes next. A plain integer that fits in 64 bits stays an integer; any other number's text, from
// start (after the sign), is converted by from_chars.
bool JsonReader::read_number(bool negative, JsonNumber& number) {
  const std::size_t start = index_;
  NumberScan scan;
  if (!read_integer_digits(scan)) return false;
  if (peek() == '.' && !read_fraction_digits(scan)) return false;
  if ((peek() == 'e' || peek() == 'E') && !read_exponent(scan)) return false;
  if (scan.vanished) {
    number.kind = JsonNumber::Kind::floating;
    // Example: "-1e-99999999999" reads as -0.0 without any conversion.
    number.float_value = negative ? -0.0 : 0.0;
    return true;
  }
  if (!scan.is_float) {
    store_integer(negative, scan.significand, number);
    return true;
  }
  return convert_float(start, negative, scan, number);
}

// The integer part: one 0, or a nonzero digit and any more.
bool JsonReader::read_integer_digits(NumberScan& scan) {
  if (index_ >= body_.size()) return fail_here(JsonFault::eof_while_parsing_value);
  const char first = body_[index_++];
  if (first == '0') {
    // "01" fails here, and the reported position counts the '1'.
    if (is_digit(peek())) return fail_at_peek(JsonFault::invalid_number);
    scan.magnitude = -1;
  } else if (first >= '1' && first <= '9') {
    scan.significand = static_cast<std::uint64_t>(first - '0');
    scan.zero_mantissa = false;
    while (is_digit(peek())) {
      const auto digit = static_cast<std::uint64_t>(peek() - '0');
      // The check equals significand * 10 + digit > UINT64_MAX, written so that it cannot
      // overflow. 18446744073709551615 still fits; one more digit trips it.
      if (!scan.beyond_64_bits && scan.significand > (std::numeric_limits<std::uint64_t>::max() - digit) / 10)
        scan.beyond_64_bits = true;
      if (!scan.beyond_64_bits) scan.significand = scan.significand * 10 + digit;
      // Counts the digits after the first one, so that "123" ends with magnitude 2.
      ++scan.magnitude;
      ++index_;
    }
  } else {
    return fail_here(JsonFault::invalid_number);
  }
  // An integer too wide for 64 bits is converted as a double instead.
  scan.is_float = scan.beyond_64_bits;
  return true;
}

// At the decimal point: at least one digit must follow.
bool JsonReader::read_fraction_digits(NumberScan& scan) {
  ++index_;
  scan.is_float = true;
  bool any_digit = false;
  while (is_digit(peek())) {
    // Zeros lower the magnitude only before the first nonzero digit of the whole mantissa, so
    // "0.0012" gives -3.
    if (peek() != '0') {
      scan.zero_mantissa = false;
    } else if (scan.zero_mantissa) {
      --scan.magnitude;
    }
    any_digit = true;
    ++index_;
  }
  if (!any_digit)
    return fail_at_peek(peek() == END ? JsonFault::eof_while_parsing_value : JsonFault::invalid_number);
  return true;
}

// At the 'e' or 'E': an optional sign and at least one digit.
bool JsonReader::read_exponent(NumberScan& scan) {
  ++index_;
  scan.is_float = true;
  bool positive_exponent = true;
  if (peek() == '+') {
    ++index_;
  } else if (peek() == '-') {
    ++index_;
    positive_exponent = false;
  }
  // Example: "1e" gives an EOF fault, while "1e+x" gives invalid_number after consuming the 'x'.
  if (index_ >= body_.size()) return fail_here(JsonFault::eof_while_parsing_value);
  const char lead = body_[index_++];
  if (!is_digit(lead)) return fail_here(JsonFault::invalid_number);
  std::int32_t exponent = lead - '0';
  while (is_digit(peek())) {
    const int digit = peek() - '0';
    ++index_;
    // An exponent beyond 32 bits: infinite unless the value is zero or shrinks.
    if (exponent > (std::numeric_limits<std::int32_t>::max() - digit) / 10) {
      if (!scan.zero_mantissa && positive_exponent) return fail_here(JsonFault::number_out_of_range);
      while (is_digit(peek())) ++index_;
      scan.vanished = true;
      return true;
    }
    exponent = exponent * 10 + digit;
  }
  // Example: "12e3" gives magnitude 1 + 3 = 4, which is the decimal exponent of its leading digit.
  scan.magnitude += positive_exponent ? exponent : -std::int64_t{exponent};
  return true;
}

void JsonReader::store_integer(bool negative, std::uint64_t significand, JsonNumber& number) {
  if (!negative) {
    number.kind = JsonNumber::Kind::unsigned_integer;
    number.unsigned_value = significand;
  } else if (significand == 0 || significand > TWO_POW_63) {
    // -0 and integers below the signed range read as doubles.
    number.kind = JsonNumber::Kind::floating;
    number.float_value = -static_cast<double>(significand);
  } else {
    number.kind = JsonNumber::Kind::signed_integer;
    // 2^63 cannot be negated as an int64, so it maps straight to the minimum.
    number.signed_value = significand == TWO_POW_63 ? std::numeric_limits<std::int64_t>::min()
                                                    : -static_cast<std::int64_t>(significand);
  }
}

// The number's text from `start` to the cursor, whose form has been checked, as a double.
bool JsonReader::convert_float(std::size_t start, bool negative, const NumberScan& scan, JsonNumber& number) {
  double value = 0.0;
  const char* const begin = body_.data() + start;
  const char* const end = body_.data() + index_;
  // The text parsed here holds no sign, which is applied afterwards, so an underflow to zero still
  // keeps the minus.
  const auto [stop, error] = std::from_chars(begin, end, value);
  if (error == std::errc::result_out_of_range) {
    // Example: "1e400" (magnitude 400) is out of range. "1e-400" (magnitude -400) underflows and
    // reads as 0.0.
    if (!scan.zero_mantissa && scan.magnitude > 0) return fail_here(JsonFault::number_out_of_range);
    value = 0.0;
  } else if (error != std::errc() || stop != end) {
    return fail_here(JsonFault::invalid_number);  // unreachable: the form was checked above
  }
  // A second guard: an infinite result is also refused as out of range.
  if (std::isinf(value)) return fail_here(JsonFault::number_out_of_range);
  number.kind = JsonNumber::Kind::floating;
  number.float_value = negative ? -value : value;
  return true;
}

// Example: "nul" at the end of the body gives eof_while_parsing_value, while "nulx" gives
// expected_ident after the 'x'.
bool JsonReader::read_literal_rest(std::string_view rest) {
  for (const char expected : rest) {
    if (index_ >= body_.size()) return fail_here(JsonFault::eof_while_parsing_value);
    if (body_[index_++] != expected) return fail_here(JsonFault::expected_ident);
  }
  return true;
}

// Checks form only: digit counts and exponent size are never examined, so "1e99999999999" passes.
// At the end of the body this gives invalid_number rather than an EOF fault.
bool JsonReader::skip_number() {
  if (index_ >= body_.size()) return fail_here(JsonFault::invalid_number);
  const char first = body_[index_++];
  if (first == '0') {
    if (is_digit(peek())) return fail_at_peek(JsonFault::invalid_number);
  } else if (first >= '1' && first <= '9') {
    while (is_digit(peek())) ++index_;
  } else {
    return fail_here(JsonFault::invalid_number);
  }
  if (peek() == '.') {
    ++index_;
    // Unlike read_fraction_digits, "1." at the end of the body gives invalid_number here.
    if (!is_digit(peek())) return fail_at_peek(JsonFault::invalid_number);
    while (is_digit(peek())) ++index_;
  }
  if (peek() == 'e' || peek() == 'E') {
    ++index_;
    if (peek() == '+' || peek() == '-') ++index_;
    if (index_ >= body_.size()) return fail_here(JsonFault::invalid_number);
    if (!is_digit(body_[index_++])) return fail_here(JsonFault::invalid_number);
    while (is_digit(peek())) ++index_;
  }
  return true;
}

// Inside a skipped object, before a member: its name and colon.
bool JsonReader::skip_container_key() {
  // Whitespace before the key and around the colon is allowed; the key's escapes are checked by
  // skip_string.
  const int c = skip_whitespace();
  if (c == END) return fail_at_peek(JsonFault::eof_while_parsing_object);
  if (c != '"') return fail_at_peek(JsonFault::key_must_be_a_string);
  ++index_;
  if (!skip_string()) return false;
  const int colon = skip_whitespace();
  if (colon == END) return fail_at_peek(JsonFault::eof_while_parsing_object);
  if (colon != ':') return fail_at_peek(JsonFault::expected_colon);
  ++index_;
  return true;
}

// Iterative, so that nesting costs one bit per level and never stack depth.
bool JsonReader::skip_value(int enclosing_level) {
  // Bit i records whether the container opened at depth i within this value is an object. The
  // nesting check keeps open below JSON_NESTING_LIMIT, so each index stays in range.
  std::bitset<JSON_NESTING_LIMIT> is_object;  // containers opened inside this value
  int open = 0;
  for (;;) {
    // A value starts here.
    const int c = skip_whitespace();
    switch (c) {
      case END:
        return fail_at_peek(JsonFault::eof_while_parsing_value);
      case 'n':
        ++index_;
        if (!read_literal_rest("ull")) return false;
        break;
      case 't':
        ++index_;
        if (!read_literal_rest("rue")) return false;
        break;
      case 'f':
        ++index_;
        if (!read_literal_rest("alse")) return false;
        break;
      case '-':
        ++index_;
        if (!skip_number()) return false;
        break;
      case '0': case '1': case '2': case '3': case '4':
      case '5': case '6': case '7': case '8': case '9':
        if (!skip_number()) return false;
        break;
      case '"':
        ++index_;
        if (!skip_string()) return false;
        break;
      case '[':
      case '{': {
        // enclosing_level + open + 1 is the level of the container about to open. With
        // enclosing_level 1, that is the first '[' at level 2, and the container that would reach
        // level 128 is refused.
        if (enclosing_level + open + 1 >= JSON_NESTING_LIMIT)
          return fail_at_peek(JsonFault::recursion_limit_exceeded);
        ++index_;
        const bool object = c == '{';
        const int next = skip_whitespace();
        if (next == END)
          return fail_at_peek(object ? JsonFault::eof_while_parsing_object : JsonFault::eof_while_parsing_list);
        // An empty container completes a value at once and goes on to the closing loop, without
        // recording a level.
        if (next == (object ? '}' : ']')) {
          ++index_;  // empty: the value is complete
          break;
        }
        is_object[static_cast<std::size_t>(open++)] = object;
        // For an object, the first member's key and colon are consumed before the loop reads its
        // value.
        if (object && !skip_container_key()) return false;
        continue;
      }
      default:
        return fail_at_peek(JsonFault::expected_value);
    }

    // A value is complete: close what it completes, or go on to the next member.
    for (;;) {
      // A single value can close several containers in turn, as in "[[1]]".
      if (open == 0) return true;
      const bool object = is_object[static_cast<std::size_t>(open - 1)];
      const int next = skip_whitespace();
      if (next == END)
        return fail_at_peek(object ? JsonFault::eof_while_parsing_object : JsonFault::eof_while_parsing_list);
      if (next == ',') {
        ++index_;
        if (object && !skip_container_key()) return false;
        // The loop returns to read the next value. A trailing comma, as in "[1,]", then fails
        // there with expected_value.
        break;
      }
      if (next != (object ? '}' : ']'))
        return fail_at_peek(object ? JsonFault::expected_object_comma_or_end
                                   : JsonFault::expected_list_comma_or_end);
      ++index_;
      // Closing one container completes a value in its parent, so the loop checks the parent next.
      --open;
    }
  }
}

}  // namespace helper
