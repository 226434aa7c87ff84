// A small recursive reader for the case tables; see case_table.h.
#include "case_table.h"

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace test {
namespace {

// Deeper tables are a mistake in the table, not something to read.
constexpr int CASE_NESTING_LIMIT = 32;
// Within a repeated unit, this marker is replaced by the repetition's index.
constexpr std::string_view REPEAT_INDEX = "{i}";

// Reads the whole text in one pass with at_ as the cursor; each fault throws a runtime_error
// naming the file and the cursor offset at the moment of the fault.
class CaseReader {
 public:
  CaseReader(std::string_view name, std::string text) : name_(name), text_(std::move(text)) {}

  // The file must hold exactly one value, with optional white space around it.
  CaseValue read_file() {
    CaseValue value = read_value(0);
    skip_space();
    if (at_ < text_.size()) fail("text after the value");
    return value;
  }

 private:
  // The offset is at_ when fail is called; after next() it already points past the offending
  // character.
  [[noreturn]] void fail(const std::string& what) const {
    throw std::runtime_error("case file " + name_ + ": " + what + " at offset " + std::to_string(at_));
  }

  void skip_space() {
    while (at_ < text_.size() && (text_[at_] == ' ' || text_[at_] == '\n' || text_[at_] == '\r' || text_[at_] == '\t'))
      ++at_;
  }

  char next() {
    if (at_ >= text_.size()) fail("unexpected end");
    return text_[at_++];
  }

  void expect(char wanted) {
    skip_space();
    if (next() != wanted) fail(std::string("expected '") + wanted + "'");
  }

  // The top level is depth 0, so a value at depth 33 or deeper fails.
  CaseValue read_value(int depth) {
    if (depth > CASE_NESTING_LIMIT) fail("nesting too deep");
    skip_space();
    if (at_ >= text_.size()) fail("unexpected end");
    const char c = text_[at_];
    CaseValue value;
    if (c == '{') {
      value.kind = CaseValue::Kind::object;
      ++at_;
      skip_space();
      // Empty object: the brace is consumed and the object returns with no members.
      if (at_ < text_.size() && text_[at_] == '}') return ++at_, value;
      do {
        expect('"');
        std::string name = read_string();
        expect(':');
        // Duplicate names are all kept in file order; find returns the first.
        value.members.emplace_back(std::move(name), read_value(depth + 1));
        skip_space();
      } while (at_ < text_.size() && text_[at_] == ',' && ++at_);
      expect('}');
    } else if (c == '[') {
      value.kind = CaseValue::Kind::array;
      ++at_;
      skip_space();
      if (at_ < text_.size() && text_[at_] == ']') return ++at_, value;
      do {
        value.items.push_back(read_value(depth + 1));
        skip_space();
      } while (at_ < text_.size() && text_[at_] == ',' && ++at_);
      expect(']');
    } else if (c == '"') {
      ++at_;
      value.kind = CaseValue::Kind::string;
      value.bytes = read_string();
    } else if (c == '-' || (c >= '0' && c <= '9')) {
      value.kind = CaseValue::Kind::integer;
      std::size_t used = 0;
      try {
        // stoll reads from at most 24 characters and reports how many it used. "12x" reads 12 and
        // leaves "x" to fail later. A lone "-" or an out-of-range value throws, which becomes "bad
        // integer".
        value.integer = std::stoll(text_.substr(at_, 24), &used);
      } catch (const std::exception&) {
        fail("bad integer");
      }
      at_ += used;
    } else if (text_.compare(at_, 4, "true") == 0) {
      value.kind = CaseValue::Kind::boolean;
      value.boolean = true;
      at_ += 4;
    } else if (text_.compare(at_, 5, "false") == 0) {
      value.kind = CaseValue::Kind::boolean;
      at_ += 5;
    } else if (text_.compare(at_, 4, "null") == 0) {
      // null keeps the default kind null.
      at_ += 4;
    } else {
      fail("unexpected character");
    }
    return value;
  }

  // After the opening quote; every character stands for one byte.
  std::string read_string() {
    std::string bytes;
    for (;;) {
      const char c = next();
      if (c == '"') return bytes;
      // A raw byte above 0x7F is refused, so the files stay ASCII.
      if (static_cast<unsigned char>(c) >= 0x80) fail("a byte above 0x7F: write it as \\u00XX");
      if (static_cast<unsigned char>(c) < 0x20) fail("a control character: write it escaped");
      if (c != '\\') {
        bytes.push_back(c);
        continue;
      }
      const char escape = next();
      switch (escape) {
        case '"': case '\\': case '/': bytes.push_back(escape); break;
        case 'b': bytes.push_back('\b'); break;
        case 'f': bytes.push_back('\f'); break;
        case 'n': bytes.push_back('\n'); break;
        case 'r': bytes.push_back('\r'); break;
        case 't': bytes.push_back('\t'); break;
        case 'u': {
          unsigned code = 0;
          for (int i = 0; i < 4; ++i) {
            const char h = next();
            const int digit = h >= '0' && h <= '9'   ? h - '0'
                              : h >= 'a' && h <= 'f' ? h - 'a' + 10
                              : h >= 'A' && h <= 'F' ? h - 'A' + 10
                                                     : -1;
            if (digit < 0) fail("bad \\u escape");
            code = code * 16 + static_cast<unsigned>(digit);
          }
          if (code > 0xFF) fail("\\u escape above 00ff: case strings are bytes");
          bytes.push_back(static_cast<char>(code));
          break;
        }
        default: fail("bad escape");
      }
    }
  }

  std::string name_;
  std::string text_;
  std::size_t at_ = 0;
};

}  // namespace

// Linear search over members in file order; the first match wins.
const CaseValue* CaseValue::find(std::string_view name) const {
  for (const auto& [member, value] : members)
    if (member == name) return &value;
  return nullptr;
}

const CaseValue& CaseValue::at(std::string_view name) const {
  const CaseValue* value = find(name);
  if (value == nullptr) throw std::runtime_error("case has no member \"" + std::string(name) + "\"");
  return *value;
}

// Goes through case_bytes, so a repeat object or an array works here as well as a plain string.
std::string CaseValue::text_or(std::string_view name, std::string fallback) const {
  const CaseValue* value = find(name);
  return value == nullptr ? fallback : case_bytes(*value);
}

CaseValue read_case_file(std::string_view name) {
  // TEST_CASES_DIR is a preprocessor name that must be defined when this is compiled.
  const std::string path = std::string(TEST_CASES_DIR) + "/" + std::string(name);
  std::ifstream file(path, std::ios::binary);
  if (!file) throw std::runtime_error("cannot open case file " + path);
  std::ostringstream text;
  text << file.rdbuf();
  return CaseReader(path, text.str()).read_file();
}

std::string case_bytes(const CaseValue& value) {
  switch (value.kind) {
    case CaseValue::Kind::string:
      return value.bytes;
    case CaseValue::Kind::array: {
      std::string joined;
      for (const CaseValue& part : value.items) joined += case_bytes(part);
      return joined;
    }
    case CaseValue::Kind::object: {
      // {"repeat":"a{i}","count":3} gives "a0a1a2". Only the first "{i}" in the unit is replaced,
      // and a zero or negative count gives an empty string. at() throws if either member is
      // missing.
      const std::string unit = value.at("repeat").bytes;
      const std::int64_t count = value.at("count").integer;
      const std::size_t mark = unit.find(REPEAT_INDEX);
      std::string repeated;
      repeated.reserve(unit.size() * static_cast<std::size_t>(count < 0 ? 0 : count));
      for (std::int64_t i = 0; i < count; ++i) {
        if (mark == std::string::npos) {
          repeated += unit;
        } else {
          repeated.append(unit, 0, mark).append(std::to_string(i)).append(unit, mark + REPEAT_INDEX.size());
        }
      }
      return repeated;
    }
    default:
      // null, boolean and integer values stand for no bytes.
      throw std::runtime_error("a case value that stands for no bytes");
  }
}

// Each element goes through case_bytes, so elements may be strings, arrays or repeat objects.
std::vector<std::string> case_bytes_list(const CaseValue& array) {
  std::vector<std::string> list;
  for (const CaseValue& item : array.items) list.push_back(case_bytes(item));
  return list;
}

}  // namespace test
