// Byte-level JSON reading for the start body: whitespace, strings, numbers, literals and
// skipping of ignored values, each fault recorded with the byte offset it is reported at.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace helper {

// Arrays and objects nested this deep are refused; the body's own value is level 1.
inline constexpr int JSON_NESTING_LIMIT = 128;

enum class JsonFault {
  none,
  eof_while_parsing_value,
  eof_while_parsing_list,
  eof_while_parsing_object,
  eof_while_parsing_string,
  expected_colon,
  expected_list_comma_or_end,
  expected_object_comma_or_end,
  expected_ident,
  expected_value,
  invalid_escape,
  invalid_number,
  number_out_of_range,
  invalid_unicode_code_point,
  control_character_in_string,
  key_must_be_a_string,
  lone_leading_surrogate,
  trailing_comma,
  trailing_characters,
  unexpected_end_of_hex_escape,
  recursion_limit_exceeded,
};

// The reader's wording for a fault, without its position.
std::string_view json_fault_text(JsonFault fault);

struct JsonPosition {
  std::size_t line;
  std::size_t column;
};

// Line counted from 1; column = bytes of that line before `offset`.
JsonPosition json_position_of(std::string_view body, std::size_t offset);

// A number as read where a string was expected, kept only to be named in a message.
struct JsonNumber {
  enum class Kind { unsigned_integer, signed_integer, floating };
  Kind kind = Kind::unsigned_integer;
  std::uint64_t unsigned_value = 0;
  std::int64_t signed_value = 0;
  double float_value = 0.0;
};

// Receives a string's decoded bytes, piece by piece.
class JsonTextSink {
 public:
  virtual void append(std::string_view piece) = 0;

 protected:
  ~JsonTextSink() = default;
};

// A cursor over one body. Every read_* / skip_* returns false on the first fault, which
// stays recorded (fault(), fault_offset()); nothing is read after it.
class JsonReader {
 public:
  static constexpr int END = -1;

  explicit JsonReader(std::string_view body) : body_(body) {}

  std::string_view body() const { return body_; }
  std::size_t offset() const { return index_; }
  JsonFault fault() const { return fault_; }
  std::size_t fault_offset() const { return fault_offset_; }

  // The next byte, or END.
  int peek() const { return index_ < body_.size() ? static_cast<unsigned char>(body_[index_]) : END; }
  void eat() { ++index_; }
  // Skips white space and returns the next byte without consuming it, or END.
  int skip_whitespace();

  // A fault caused by the byte under the cursor: its position counts that byte.
  bool fail_at_peek(JsonFault fault);
  // A fault caused by what was consumed: its position is the cursor.
  bool fail_here(JsonFault fault);

  // After the opening quote: decodes the string into `sink` and consumes the closing quote.
  // The text must be valid UTF-8 and its escapes well-formed, surrogates paired.
  bool read_string(JsonTextSink& sink);
  // After the opening quote: checks the string's escapes and control characters only.
  bool skip_string();
  // After the minus sign, if any: reads the number that starts at the cursor.
  bool read_number(bool negative, JsonNumber& number);
  // After the literal's first letter: consumes the rest, e.g. "ull" for null.
  bool read_literal_rest(std::string_view rest);
  // Checks and consumes one value of any kind whose enclosing array or object sits at
  // nesting level `enclosing_level`; numbers are checked for form only.
  bool skip_value(int enclosing_level);

 private:
  bool read_escape(JsonTextSink* sink);
  bool read_hex_escape(std::uint16_t& unit);
  struct NumberScan;
  bool read_integer_digits(NumberScan& scan);
  bool read_fraction_digits(NumberScan& scan);
  bool read_exponent(NumberScan& scan);
  static void store_integer(bool negative, std::uint64_t significand, JsonNumber& number);
  bool convert_float(std::size_t start, bool negative, const NumberScan& scan, JsonNumber& number);
  bool skip_number();
  bool skip_container_key();

  std::string_view body_;
  std::size_t index_ = 0;
  JsonFault fault_ = JsonFault::none;
  std::size_t fault_offset_ = 0;
};

}  // namespace helper
