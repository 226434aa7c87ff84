// Little-endian byte readers and writers for the standard codec.
#include "include/flutter/byte_streams.h"

#include <cstring>

namespace flutter {

namespace {

constexpr int kBitsPerByte = 8;

template <typename Unsigned>
Unsigned LoadLittleEndian(const uint8_t* bytes) {
  Unsigned value = 0;
  for (size_t i = 0; i < sizeof(Unsigned); ++i) {
    // The byte is widened to Unsigned before the shift, so shifts of up to 56 bits stay within the
    // type; bytes 01 02 03 04 give 0x04030201.
    value |= static_cast<Unsigned>(bytes[i]) << (kBitsPerByte * i);
  }
  return value;
}

template <typename Unsigned>
void StoreLittleEndian(Unsigned value, std::vector<uint8_t>* buffer) {
  for (size_t i = 0; i < sizeof(Unsigned); ++i) {
    // The cast keeps only the low byte of each shifted value, so 0x04030201 appends 01, 02, 03,
    // 04.
    buffer->push_back(static_cast<uint8_t>(value >> (kBitsPerByte * i)));
  }
}

}  // namespace

ByteStreamReader::ByteStreamReader(const uint8_t* bytes, size_t size)
    : bytes_(bytes), size_(size) {}

bool ByteStreamReader::Take(size_t length) {
  // Once failed, every later Take fails even if bytes remain, so a stream never recovers; Take
  // only checks, and its callers advance position_.
  if (failed_ || length > remaining()) {
    failed_ = true;
    return false;
  }
  return true;
}

uint8_t ByteStreamReader::ReadByte() {
  if (!Take(1)) return 0;
  return bytes_[position_++];
}

void ByteStreamReader::ReadBytes(uint8_t* buffer, size_t length) {
  if (!Take(length)) {
    // Zero-filling is what makes a failed ReadInt32 or ReadDouble come out as 0.
    if (length > 0) std::memset(buffer, 0, length);
    return;
  }
  if (length > 0) std::memcpy(buffer, bytes_ + position_, length);
  position_ += length;
}

void ByteStreamReader::ReadAlignment(uint8_t alignment) {
  // alignment must be nonzero. At position 5 with alignment 4, misalignment is 1 and 3 bytes are
  // skipped to reach offset 8.
  size_t misalignment = position_ % alignment;
  // If too few bytes remain, position_ stays where it was and the stream is marked failed.
  if (misalignment != 0 && Take(alignment - misalignment)) {
    position_ += alignment - misalignment;
  }
}

int32_t ByteStreamReader::ReadInt32() {
  uint8_t bytes[sizeof(uint32_t)];
  ReadBytes(bytes, sizeof(bytes));
  return static_cast<int32_t>(LoadLittleEndian<uint32_t>(bytes));
}

int64_t ByteStreamReader::ReadInt64() {
  uint8_t bytes[sizeof(uint64_t)];
  ReadBytes(bytes, sizeof(bytes));
  return static_cast<int64_t>(LoadLittleEndian<uint64_t>(bytes));
}

float ByteStreamReader::ReadFloat() {
  uint32_t bits = static_cast<uint32_t>(ReadInt32());
  float value;
  // memcpy copies the bit pattern unchanged instead of converting the integer's value.
  std::memcpy(&value, &bits, sizeof(value));
  return value;
}

double ByteStreamReader::ReadDouble() {
  uint64_t bits = static_cast<uint64_t>(ReadInt64());
  double value;
  std::memcpy(&value, &bits, sizeof(value));
  return value;
}

ByteStreamWriter::ByteStreamWriter(std::vector<uint8_t>* buffer)
    : buffer_(buffer) {}

void ByteStreamWriter::WriteByte(uint8_t byte) { buffer_->push_back(byte); }

void ByteStreamWriter::WriteBytes(const uint8_t* bytes, size_t length) {
  if (length > 0) buffer_->insert(buffer_->end(), bytes, bytes + length);
}

void ByteStreamWriter::WriteAlignment(uint8_t alignment) {
  size_t misalignment = buffer_->size() % alignment;
  // With 5 bytes written and alignment 8, three zero bytes are appended so the next value starts
  // at offset 8.
  if (misalignment != 0)
    buffer_->resize(buffer_->size() + alignment - misalignment, 0);
}

void ByteStreamWriter::WriteInt32(int32_t value) {
  // Negative values pass through their two's-complement bits, so -1 appends FF FF FF FF.
  StoreLittleEndian(static_cast<uint32_t>(value), buffer_);
}

void ByteStreamWriter::WriteInt64(int64_t value) {
  StoreLittleEndian(static_cast<uint64_t>(value), buffer_);
}

void ByteStreamWriter::WriteFloat(float value) {
  uint32_t bits;
  std::memcpy(&bits, &value, sizeof(bits));
  StoreLittleEndian(bits, buffer_);
}

void ByteStreamWriter::WriteDouble(double value) {
  uint64_t bits;
  std::memcpy(&bits, &value, sizeof(bits));
  StoreLittleEndian(bits, buffer_);
}

}  // namespace flutter
