// Reading the shared case tables (JSON files in this folder) from GoogleTest. The files
// use a subset of JSON: objects, arrays, strings, integers, true, false, null. Strings
// stand for bytes: every character is one byte, so a byte above 0x7F is written as
// \u0080..\u00ff and the files stay ASCII.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace test {

struct CaseValue {
  enum class Kind { null, boolean, integer, string, array, object };
  Kind kind = Kind::null;
  bool boolean = false;
  std::int64_t integer = 0;
  std::string bytes;                                     // a string's bytes
  std::vector<CaseValue> items;                          // an array's values
  std::vector<std::pair<std::string, CaseValue>> members;  // an object's, in file order

  // The member of that name, or null when there is none.
  const CaseValue* find(std::string_view name) const;
  // The member of that name; throws when there is none.
  const CaseValue& at(std::string_view name) const;
  // A string member's bytes, or `fallback` when there is no such member.
  std::string text_or(std::string_view name, std::string fallback = "") const;
};

// The parsed file TEST_CASES_DIR/<name>; throws std::runtime_error naming the file and
// the offset of the first fault.
CaseValue read_case_file(std::string_view name);

// The bytes a case value stands for: a string's own; for {"repeat": S, "count": N}, S
// written N times with each "{i}" in it replaced by the repetition's index from 0; for
// an array, its elements' bytes one after the other.
std::string case_bytes(const CaseValue& value);

// The elements of an array of such values.
std::vector<std::string> case_bytes_list(const CaseValue& array);

}  // namespace test
