// Decodes the start route's body into StartParams: an object with the members "path" and
// "arg" (others skipped but checked), or an array of exactly those two strings.
#include <charconv>

#include "json_number_text.h"
#include "json_reader.h"
#include "start_params.h"
#include "start_params_reader.h"

namespace helper {
namespace {

// The body's own object or array is the first nesting level.
constexpr int BODY_LEVEL = 1;

// These texts end an "invalid type" or "invalid length" message, after ", expected ".
constexpr std::string_view EXPECTED_STRUCT = "struct StartParams";
constexpr std::string_view EXPECTED_STRING = "a string";
constexpr std::string_view EXPECTED_ELEMENTS = "struct StartParams with 2 elements";
constexpr std::string_view PATH_NAME = "path";
constexpr std::string_view ARG_NAME = "arg";

// Only a key that matches a field name exactly is path or arg; any other key, including one that
// merely shares a prefix, is other.
enum class Field { path, arg, other };

// Appends each decoded piece to a caller's string; read_string_value points it at a params_ field,
// so a string value is decoded straight into place.
class StringSink final : public JsonTextSink {
 public:
  explicit StringSink(std::string& out) : out_(out) {}
  void append(std::string_view piece) override { out_.append(piece); }

 private:
  std::string& out_;
};

// Matches a decoded member name against the field names without keeping the name.
class FieldNameSink final : public JsonTextSink {
 public:
  // Each character narrows both candidates: a flag stays true only while the name so far is still
  // a prefix of that field name. length_ keeps counting after a mismatch, so for "paths" the final
  // 's' at length 4 fails the bound and clears may_be_path_.
  void append(std::string_view piece) override {
    for (const char c : piece) {
      may_be_path_ = may_be_path_ && length_ < PATH_NAME.size() && PATH_NAME[length_] == c;
      may_be_arg_ = may_be_arg_ && length_ < ARG_NAME.size() && ARG_NAME[length_] == c;
      ++length_;
    }
  }
  // A surviving prefix is not enough: "pat" leaves may_be_path_ true, but its length 3 differs
  // from 4, so it is other.
  Field field() const {
    if (may_be_path_ && length_ == PATH_NAME.size()) return Field::path;
    if (may_be_arg_ && length_ == ARG_NAME.size()) return Field::arg;
    return Field::other;
  }

 private:
  std::size_t length_ = 0;
  bool may_be_path_ = true;
  bool may_be_arg_ = true;
};

// Writes a decoded string into a message the way the reader quotes text: backslash before
// a quote or backslash, \n \r \t, and any other control character as \u{hex}.
class QuotingSink final : public JsonTextSink {
 public:
  explicit QuotingSink(std::string& out) : out_(out) {}
  void append(std::string_view piece) override {
    for (std::size_t i = 0; i < piece.size(); ++i) {
      const auto c = static_cast<unsigned char>(piece[i]);
      // U+0080..U+009F arrive as C2 80..C2 9F; a sink sees whole characters.
      if (c == 0xC2 && i + 1 < piece.size() && static_cast<unsigned char>(piece[i + 1]) <= 0x9F) {
        append_code(static_cast<unsigned char>(piece[++i]));
        continue;
      }
      switch (c) {
        case '"': out_ += "\\\""; break;
        case '\\': out_ += "\\\\"; break;
        case '\n': out_ += "\\n"; break;
        case '\r': out_ += "\\r"; break;
        case '\t': out_ += "\\t"; break;
        default:
          if (c < 0x20 || c == 0x7F) {
            append_code(c);
          } else {
            out_ += static_cast<char>(c);
          }
      }
    }
  }

 private:
  // to_chars writes lowercase hex without leading zeros; the codes passed here are at most 0xFF,
  // so two of the eight chars are used.
  void append_code(unsigned code) {
    char hex[8];
    const auto end = std::to_chars(hex, hex + sizeof hex, code, 16).ptr;
    out_ += "\\u{";
    out_.append(hex, end);
    out_ += '}';
  }

  std::string& out_;
};

// Names a number for the type message, e.g. -5 as "integer `-5`"; floating values go through
// append_float_text.
void append_number(std::string& out, const JsonNumber& number) {
  char digits[24];
  switch (number.kind) {
    case JsonNumber::Kind::unsigned_integer:
      out += "integer `";
      out.append(digits, std::to_chars(digits, digits + sizeof digits, number.unsigned_value).ptr);
      break;
    case JsonNumber::Kind::signed_integer:
      out += "integer `";
      out.append(digits, std::to_chars(digits, digits + sizeof digits, number.signed_value).ptr);
      break;
    case JsonNumber::Kind::floating:
      out += "floating point `";
      append_float_text(out, number.float_value);
      break;
  }
  out += '`';
}

// Single use: reader_ holds the cursor and any syntax fault, params_ fills as fields decode, and
// message_ with message_offset_ hold a fault found by the decoder itself; failure_text chooses
// between the two kinds of fault.
class StartParamsDecoder {
 public:
  explicit StartParamsDecoder(std::string_view body) : reader_(body) {}

  // The result is moved out of params_, so decode is meant to run once per decoder.
  Result<StartParams, std::string> decode() {
    if (!decode_body()) return fail(failure_text());
    return std::move(params_);
  }

 private:
  // Exactly one object or array, with optional white space around it, is accepted; anything after
  // the value is trailing_characters.
  bool decode_body() {
    const int c = reader_.skip_whitespace();
    if (c == JsonReader::END) return reader_.fail_at_peek(JsonFault::eof_while_parsing_value);
    bool decoded = false;
    if (c == '{') {
      decoded = decode_object();
    } else if (c == '[') {
      decoded = decode_array();
    } else {
      decoded = fail_invalid_type(EXPECTED_STRUCT);
    }
    if (!decoded) return false;
    if (reader_.skip_whitespace() != JsonReader::END) return reader_.fail_at_peek(JsonFault::trailing_characters);
    return true;
  }

  // The first pass reads a key directly; every later pass needs a comma first. The closing brace
  // is left unread until the field checks pass, because fail_in_object places its message after
  // that brace.
  bool decode_object() {
    reader_.eat();  // '{'
    bool first = true;
    bool have_path = false;
    bool have_arg = false;
    for (;;) {
      int c = reader_.skip_whitespace();
      if (c == '}') break;
      if (c == JsonReader::END) return reader_.fail_at_peek(JsonFault::eof_while_parsing_object);
      if (c == ',' && !first) {
        reader_.eat();
        c = reader_.skip_whitespace();
        // A comma followed by a brace, as in {"path":"a",}, is reported at the brace as
        // trailing_comma.
        if (c == '}') return reader_.fail_at_peek(JsonFault::trailing_comma);
        if (c == JsonReader::END) return reader_.fail_at_peek(JsonFault::eof_while_parsing_value);
      } else if (!first) {
        return reader_.fail_at_peek(JsonFault::expected_object_comma_or_end);
      }
      first = false;
      if (c != '"') return reader_.fail_at_peek(JsonFault::key_must_be_a_string);
      reader_.eat();

      FieldNameSink name;
      if (!reader_.read_string(name)) return false;
      const Field field = name.field();
      // A duplicate is caught right after its key, before the colon or value is read, so the first
      // value is never overwritten.
      if (field == Field::path && have_path) return fail_in_object("duplicate field `path`");
      if (field == Field::arg && have_arg) return fail_in_object("duplicate field `arg`");
      if (!read_colon()) return false;
      if (field == Field::path) {
        if (!read_string_value(params_.path)) return false;
        have_path = true;
      } else if (field == Field::arg) {
        if (!read_string_value(params_.arg)) return false;
        have_arg = true;
      } else if (!reader_.skip_value(BODY_LEVEL)) {
        return false;
      }
    }
    // path is checked first, so a body that lacks both members reports path.
    if (!have_path) return fail_in_object("missing field `path`");
    if (!have_arg) return fail_in_object("missing field `arg`");
    reader_.eat();  // '}'
    return true;
  }

  // Element 0 goes to path and element 1 to arg. A ']' that comes early reports the count read so
  // far, so ["a"] gives "invalid length 1, expected struct StartParams with 2 elements".
  bool decode_array() {
    reader_.eat();  // '['
    for (int index = 0; index < 2; ++index) {
      int c = reader_.skip_whitespace();
      // At index 0 this is the empty array [], reported as length 0.
      if (c == ']') return fail_in_array(index);
      if (c == JsonReader::END) return reader_.fail_at_peek(JsonFault::eof_while_parsing_list);
      if (index > 0) {
        if (c != ',') return reader_.fail_at_peek(JsonFault::expected_list_comma_or_end);
        reader_.eat();
        c = reader_.skip_whitespace();
        if (c == ']') return reader_.fail_at_peek(JsonFault::trailing_comma);
        if (c == JsonReader::END) return reader_.fail_at_peek(JsonFault::eof_while_parsing_value);
      }
      if (!read_string_value(index == 0 ? params_.path : params_.arg)) return false;
    }
    // Exactly two elements: the array must end here.
    int c = reader_.skip_whitespace();
    if (c == ']') {
      reader_.eat();
      return true;
    }
    if (c == JsonReader::END) return reader_.fail_at_peek(JsonFault::eof_while_parsing_list);
    // ["a","b",] ends in trailing_comma at the bracket; ["a","b","c"] gives trailing_characters at
    // the third element.
    if (c == ',') {
      reader_.eat();
      c = reader_.skip_whitespace();
      return reader_.fail_at_peek(c == ']' ? JsonFault::trailing_comma : JsonFault::trailing_characters);
    }
    return reader_.fail_at_peek(JsonFault::trailing_characters);
  }

  bool read_colon() {
    const int c = reader_.skip_whitespace();
    if (c == ':') {
      reader_.eat();
      return true;
    }
    return reader_.fail_at_peek(c == JsonReader::END ? JsonFault::eof_while_parsing_object
                                                     : JsonFault::expected_colon);
  }

  // A value that is not a string is named by fail_invalid_type, e.g. {"path":1,"arg":""} gives
  // "invalid type: integer `1`, expected a string".
  bool read_string_value(std::string& out) {
    const int c = reader_.skip_whitespace();
    if (c == JsonReader::END) return reader_.fail_at_peek(JsonFault::eof_while_parsing_value);
    if (c != '"') return fail_invalid_type(EXPECTED_STRING);
    reader_.eat();
    StringSink sink(out);
    return reader_.read_string(sink);
  }

  // Reads the value under the cursor to name it; a scalar is consumed, an array or object
  // is not. A fault inside the value wins over the type message.
  bool fail_invalid_type(std::string_view expected) {
    message_ = "invalid type: ";
    JsonNumber number;
    // Literals are read to their end before being named, so "nul" becomes the reader's fault
    // instead of a type message.
    switch (const int c = reader_.peek()) {
      case 'n':
        reader_.eat();
        if (!reader_.read_literal_rest("ull")) return false;
        message_ += "null";
        break;
      case 't':
        reader_.eat();
        if (!reader_.read_literal_rest("rue")) return false;
        message_ += "boolean `true`";
        break;
      case 'f':
        reader_.eat();
        if (!reader_.read_literal_rest("alse")) return false;
        message_ += "boolean `false`";
        break;
      case '"': {
        reader_.eat();
        message_ += "string \"";
        QuotingSink sink(message_);
        if (!reader_.read_string(sink)) return false;
        message_ += '"';
        break;
      }
      // A container is named but not read, so the message's offset stays at its opening bracket or
      // brace.
      case '[': message_ += "sequence"; break;
      case '{': message_ += "map"; break;
      default:
        if (c == '-') {
          reader_.eat();
          if (!reader_.read_number(true, number)) return false;
        } else if (c >= '0' && c <= '9') {
          if (!reader_.read_number(false, number)) return false;
        } else {
          // A character that starts no JSON value gets the reader's expected_value fault, not a
          // type message.
          return reader_.fail_at_peek(JsonFault::expected_value);
        }
        append_number(message_, number);
    }
    message_ += ", expected ";
    message_ += expected;
    // For a scalar this is the offset just past it; for a container, its opening character.
    message_offset_ = reader_.offset();
    return false;
  }

  // Field-level faults inside the object are placed where the reader stands once it has
  // passed the white space and a closing brace that follow.
  bool fail_in_object(std::string_view text) {
    // For {"arg":"x"} the reader stands on '}', eats it, and the missing-path message is placed
    // just after the brace.
    if (reader_.skip_whitespace() == '}') reader_.eat();
    message_ = text;
    message_offset_ = reader_.offset();
    return false;
  }

  // A short array: the message is placed after its closing bracket.
  bool fail_in_array(int length) {
    reader_.eat();  // ']'
    message_ = "invalid length ";
    // Only 0 or 1 reach here, so one digit is enough.
    message_ += static_cast<char>('0' + length);
    message_ += ", expected ";
    message_ += EXPECTED_ELEMENTS;
    message_offset_ = reader_.offset();
    return false;
  }

  // A reader fault wins over message_: when fail_invalid_type fails mid-value, message_ holds a
  // partial "invalid type: " text that is replaced here. The chosen offset is turned into a line
  // and column and appended as " at line L column C".
  std::string failure_text() {
    std::size_t offset = message_offset_;
    if (reader_.fault() != JsonFault::none) {
      message_ = json_fault_text(reader_.fault());
      offset = reader_.fault_offset();
    }
    const JsonPosition position = json_position_of(reader_.body(), offset);
    char number[24];
    message_ += " at line ";
    message_.append(number, std::to_chars(number, number + sizeof number, position.line).ptr);
    message_ += " column ";
    message_.append(number, std::to_chars(number, number + sizeof number, position.column).ptr);
    return std::move(message_);
  }

  JsonReader reader_;
  StartParams params_;
  std::string message_;  // the failure text, built only on failure
  // Used only when the reader has no fault of its own.
  std::size_t message_offset_ = 0;
};

}  // namespace

// Each call decodes with a fresh decoder.
Result<StartParams, std::string> decode_start_params(std::string_view body) {
  return StartParamsDecoder(body).decode();
}

}  // namespace helper
