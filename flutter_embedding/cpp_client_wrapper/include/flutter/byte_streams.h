// Little-endian readers and writers over byte buffers, with the alignment rules
// of Flutter's standard codec (offsets count from the start of the buffer).
#ifndef FLUTTER_EMBEDDING_CPP_CLIENT_WRAPPER_INCLUDE_FLUTTER_BYTE_STREAMS_H_
#define FLUTTER_EMBEDDING_CPP_CLIENT_WRAPPER_INCLUDE_FLUTTER_BYTE_STREAMS_H_

#include <cstddef>
#include <cstdint>
#include <vector>

namespace flutter {

// Reads from a buffer it does not own. A read past the end, or a caller that
// finds the data malformed, marks the stream failed; failed reads yield zeros.
class ByteStreamReader {
 public:
  ByteStreamReader(const uint8_t* bytes, size_t size);

  ByteStreamReader(const ByteStreamReader&) = delete;
  ByteStreamReader& operator=(const ByteStreamReader&) = delete;

  uint8_t ReadByte();
  void ReadBytes(uint8_t* buffer, size_t length);
  // Skips to the next offset that is a multiple of |alignment|.
  void ReadAlignment(uint8_t alignment);
  int32_t ReadInt32();
  int64_t ReadInt64();
  float ReadFloat();
  double ReadDouble();

  // Bytes left to read.
  size_t remaining() const { return size_ - position_; }
  bool failed() const { return failed_; }
  void Fail() { failed_ = true; }

 private:
  // Marks the stream failed unless |length| more bytes are there.
  bool Take(size_t length);

  const uint8_t* bytes_;
  size_t size_;
  size_t position_ = 0;
  bool failed_ = false;
};

// Appends to a buffer it does not own.
class ByteStreamWriter {
 public:
  explicit ByteStreamWriter(std::vector<uint8_t>* buffer);

  ByteStreamWriter(const ByteStreamWriter&) = delete;
  ByteStreamWriter& operator=(const ByteStreamWriter&) = delete;

  void WriteByte(uint8_t byte);
  void WriteBytes(const uint8_t* bytes, size_t length);
  // Pads with zeros up to the next offset that is a multiple of |alignment|.
  void WriteAlignment(uint8_t alignment);
  void WriteInt32(int32_t value);
  void WriteInt64(int64_t value);
  void WriteFloat(float value);
  void WriteDouble(double value);

 private:
  std::vector<uint8_t>* buffer_;
};

}  // namespace flutter

#endif  // FLUTTER_EMBEDDING_CPP_CLIENT_WRAPPER_INCLUDE_FLUTTER_BYTE_STREAMS_H_
