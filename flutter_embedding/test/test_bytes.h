// Byte-building helpers for writing expected encodings out by hand.
#ifndef FLUTTER_EMBEDDING_TEST_TEST_BYTES_H_
#define FLUTTER_EMBEDDING_TEST_TEST_BYTES_H_

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace test_bytes {

using Bytes = std::vector<uint8_t>;

inline Bytes operator+(Bytes head, const Bytes& tail) {
  head.insert(head.end(), tail.begin(), tail.end());
  return head;
}

// The raw bytes of |text|, with no size in front.
inline Bytes Text(std::string_view text) {
  return Bytes(text.begin(), text.end());
}

inline Bytes Repeat(uint8_t byte, size_t count) { return Bytes(count, byte); }

}  // namespace test_bytes

#endif  // FLUTTER_EMBEDDING_TEST_TEST_BYTES_H_
