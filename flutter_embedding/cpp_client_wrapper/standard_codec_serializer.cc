// Flutter's standard binary encoding of single values: a type byte, then the
// value, with sizes in a compact variable-length form and numbers aligned to
// their width.
#include "include/flutter/standard_codec_serializer.h"

#include <string>
#include <variant>
#include <vector>

namespace flutter {

namespace {

// The type bytes of the standard encoding. 5 (a large integer as text) is not
// part of the value model here and decodes as malformed.
enum class EncodedType : uint8_t {
  // These values are fixed by the standard encoding, so renumbering any of them breaks decoding of
  // existing messages. ReadValueAtDepth casts the raw byte to this enum, and any value without a
  // case, such as 5 or anything above 14, falls through to the failure after the switch.
  kNull = 0,
  kTrue = 1,
  kFalse = 2,
  kInt32 = 3,
  kInt64 = 4,
  kFloat64 = 6,
  kString = 7,
  kUInt8List = 8,
  kInt32List = 9,
  kInt64List = 10,
  kFloat64List = 11,
  kList = 12,
  kMap = 13,
  kFloat32List = 14,
};

// Sizes below this fit in their one byte; the two values above it are markers.
constexpr uint8_t kSizeOneByteLimit = 254;
// Worked sizes: 253 is written as the single byte 253, while 300 (0x012C) needs the marker and
// goes out as 254, 0x2C, 0x01.
constexpr uint8_t kSizeUInt16Marker = 254;
constexpr uint8_t kSizeUInt32Marker = 255;
// This is the largest size the two-byte form holds; 65536 and above take the 255 marker and four
// bytes.
constexpr uint32_t kSizeUInt16Max = 0xffff;

// Lists and maps nested deeper than this decode as malformed rather than
// exhaust the stack.
constexpr int kMaxNestingDepth = 256;

// Decodes the form WriteSize produces. A first byte under 254 is the size itself; otherwise the
// marker picks two or four more bytes, combined least significant first. No range check happens
// here; ReadCount tests the stream and the remaining bytes afterwards.
size_t ReadSize(ByteStreamReader* stream) {
  uint8_t first = stream->ReadByte();
  if (first < kSizeOneByteLimit) return first;
  uint8_t bytes[sizeof(uint32_t)] = {};
  size_t width =
      first == kSizeUInt16Marker ? sizeof(uint16_t) : sizeof(uint32_t);
  stream->ReadBytes(bytes, width);
  size_t size = 0;
  for (size_t i = 0; i < width; ++i)
    size |= static_cast<size_t>(bytes[i]) << (8 * i);
  return size;
}

// Picks the smallest of the three forms that holds |size|. For example, 70000 (0x011170) becomes
// 255, 0x70, 0x11, 0x01, 0x00.
void WriteSize(size_t size, ByteStreamWriter* stream) {
  if (size < kSizeOneByteLimit) {
    stream->WriteByte(static_cast<uint8_t>(size));
  } else if (size <= kSizeUInt16Max) {
    stream->WriteByte(kSizeUInt16Marker);
    stream->WriteByte(static_cast<uint8_t>(size));
    stream->WriteByte(static_cast<uint8_t>(size >> 8));
  } else {
    stream->WriteByte(kSizeUInt32Marker);
    for (size_t i = 0; i < sizeof(uint32_t); ++i) {
      stream->WriteByte(static_cast<uint8_t>(size >> (8 * i)));
    }
  }
}

// Reads a size, then checks that |element_size| bytes for each element can
// follow. Containers count one byte per element, their least encoded size.
bool ReadCount(ByteStreamReader* stream, size_t element_size, size_t* count) {
  *count = ReadSize(stream);
  // Dividing remaining() instead of multiplying |count| keeps the check from overflowing on a huge
  // decoded size. With 10 bytes left and 4-byte elements, a count of 2 passes and 3 fails. The
  // check runs before any allocation, so a declared size cannot make the reader reserve more than
  // the message could fill.
  if (stream->failed() || *count > stream->remaining() / element_size) {
    stream->Fail();
    return false;
  }
  return true;
}

// Reads a numeric list as a size, then padding to the element width, then |count| elements through
// |read_one|. The count is checked twice because the padding consumes bytes. For example, with 5
// bytes left, a count of 1 int32 passes ReadCount, but 3 bytes of padding leave only 2, so the
// second check fails.
template <typename Element, typename ReadOne>
std::vector<Element> ReadTypedList(ByteStreamReader* stream, ReadOne read_one) {
  size_t count = 0;
  if (!ReadCount(stream, sizeof(Element), &count)) return {};
  stream->ReadAlignment(sizeof(Element));
  if (stream->failed() || count > stream->remaining() / sizeof(Element)) {
    stream->Fail();
    return {};
  }
  std::vector<Element> list;
  list.reserve(count);
  for (size_t i = 0; i < count; ++i) list.push_back(read_one(stream));
  return list;
}

// Writes each kind of value after its type byte.
class ValueWriter {
 public:
  // This is the visitor for std::visit over EncodableValue's variant, with one overload per
  // alternative and each writing its type byte first. Elements of lists and maps go back through
  // |serializer_|'s WriteValue, which recurses into nested values.
  ValueWriter(const StandardCodecSerializer* serializer,
              ByteStreamWriter* stream)
      : serializer_(serializer), stream_(stream) {}

  void operator()(std::monostate) { Type(EncodedType::kNull); }
  void operator()(bool value) {
    Type(value ? EncodedType::kTrue : EncodedType::kFalse);
  }
  void operator()(int32_t value) {
    Type(EncodedType::kInt32);
    stream_->WriteInt32(value);
  }
  void operator()(int64_t value) {
    Type(EncodedType::kInt64);
    stream_->WriteInt64(value);
  }
  // Scalar doubles are padded to their 8-byte width after the type byte, whereas 32- and 64-bit
  // integers are written with no padding; the reader mirrors both choices.
  void operator()(double value) {
    Type(EncodedType::kFloat64);
    stream_->WriteAlignment(sizeof(double));
    stream_->WriteDouble(value);
  }
  void operator()(const std::string& value) {
    Type(EncodedType::kString);
    WriteSize(value.size(), stream_);
    stream_->WriteBytes(reinterpret_cast<const uint8_t*>(value.data()),
                        value.size());
  }
  void operator()(const std::vector<uint8_t>& value) {
    Type(EncodedType::kUInt8List);
    WriteSize(value.size(), stream_);
    stream_->WriteBytes(value.data(), value.size());
  }
  void operator()(const std::vector<int32_t>& value) {
    TypedList(EncodedType::kInt32List, value,
              [this](int32_t element) { stream_->WriteInt32(element); });
  }
  void operator()(const std::vector<int64_t>& value) {
    TypedList(EncodedType::kInt64List, value,
              [this](int64_t element) { stream_->WriteInt64(element); });
  }
  void operator()(const std::vector<double>& value) {
    TypedList(EncodedType::kFloat64List, value,
              [this](double element) { stream_->WriteDouble(element); });
  }
  void operator()(const std::vector<float>& value) {
    TypedList(EncodedType::kFloat32List, value,
              [this](float element) { stream_->WriteFloat(element); });
  }
  // Lists and maps carry an element count, not a byte length, so their nested values follow one
  // another, each adding only its own padding.
  void operator()(const EncodableList& value) {
    Type(EncodedType::kList);
    WriteSize(value.size(), stream_);
    for (const EncodableValue& element : value)
      serializer_->WriteValue(element, stream_);
  }
  void operator()(const EncodableMap& value) {
    Type(EncodedType::kMap);
    WriteSize(value.size(), stream_);
    // Keys are full values too, each written before its element; the reader pairs them in the same
    // order.
    for (const auto& [key, element] : value) {
      serializer_->WriteValue(key, stream_);
      serializer_->WriteValue(element, stream_);
    }
  }

 private:
  void Type(EncodedType type) {
    stream_->WriteByte(static_cast<uint8_t>(type));
  }

  // The size comes before the padding, matching ReadTypedList, which reads the size and only then
  // skips to the element alignment.
  template <typename Element, typename WriteOne>
  void TypedList(EncodedType type, const std::vector<Element>& list,
                 WriteOne write_one) {
    Type(type);
    WriteSize(list.size(), stream_);
    stream_->WriteAlignment(sizeof(Element));
    for (Element element : list) write_one(element);
  }

  const StandardCodecSerializer* serializer_;
  ByteStreamWriter* stream_;
};

}  // namespace

// This is a function-local static, built on the first call and kept for the program's life. The
// standard codecs fall back to it when they are given no serializer.
const StandardCodecSerializer& StandardCodecSerializer::GetInstance() {
  static const StandardCodecSerializer instance;
  return instance;
}

EncodableValue StandardCodecSerializer::ReadValue(
    ByteStreamReader* stream) const {
  // Top-level values start at depth 0, and each list or map adds one for its elements.
  return ReadValueAtDepth(stream, 0);
}

EncodableValue StandardCodecSerializer::ReadValueAtDepth(
    ByteStreamReader* stream, int depth) const {
  // The stream is checked before the switch, so a byte returned by a failed read is never taken as
  // a type.
  uint8_t type_byte = stream->ReadByte();
  if (stream->failed()) return EncodableValue();
  switch (static_cast<EncodedType>(type_byte)) {
    case EncodedType::kNull:
      return EncodableValue();
    case EncodedType::kTrue:
      return EncodableValue(true);
    case EncodedType::kFalse:
      return EncodableValue(false);
    // Scalar integers are read with no alignment, unlike kFloat64 just below.
    case EncodedType::kInt32:
      return EncodableValue(stream->ReadInt32());
    case EncodedType::kInt64:
      return EncodableValue(stream->ReadInt64());
    case EncodedType::kFloat64:
      stream->ReadAlignment(sizeof(double));
      return EncodableValue(stream->ReadDouble());
    case EncodedType::kString: {
      size_t size = 0;
      // Each character counts at least one byte, so a declared length longer than what is left
      // fails before the string is allocated.
      if (!ReadCount(stream, 1, &size)) return EncodableValue();
      std::string text(size, '\0');
      stream->ReadBytes(reinterpret_cast<uint8_t*>(text.data()), size);
      return EncodableValue(std::move(text));
    }
    case EncodedType::kUInt8List: {
      size_t size = 0;
      if (!ReadCount(stream, 1, &size)) return EncodableValue();
      std::vector<uint8_t> bytes(size);
      stream->ReadBytes(bytes.data(), size);
      return EncodableValue(std::move(bytes));
    }
    case EncodedType::kInt32List:
      return EncodableValue(ReadTypedList<int32_t>(
          stream, [](ByteStreamReader* s) { return s->ReadInt32(); }));
    case EncodedType::kInt64List:
      return EncodableValue(ReadTypedList<int64_t>(
          stream, [](ByteStreamReader* s) { return s->ReadInt64(); }));
    case EncodedType::kFloat64List:
      return EncodableValue(ReadTypedList<double>(
          stream, [](ByteStreamReader* s) { return s->ReadDouble(); }));
    case EncodedType::kFloat32List:
      return EncodableValue(ReadTypedList<float>(
          stream, [](ByteStreamReader* s) { return s->ReadFloat(); }));
    case EncodedType::kList: {
      size_t count = 0;
      // Depth is checked before the count, so a message of deeply nested empty lists cannot
      // recurse past kMaxNestingDepth. Depths 0 through 255 may open a list, while depth 256
      // fails.
      if (depth >= kMaxNestingDepth || !ReadCount(stream, 1, &count)) {
        stream->Fail();
        return EncodableValue();
      }
      EncodableList list;
      list.reserve(count);
      // The loop stops at the first failure rather than reading |count| elements from a failed
      // stream. The partial list is still returned, so callers must test failed() rather than the
      // value.
      for (size_t i = 0; i < count && !stream->failed(); ++i) {
        list.push_back(ReadValueAtDepth(stream, depth + 1));
      }
      return EncodableValue(std::move(list));
    }
    case EncodedType::kMap: {
      size_t count = 0;
      // Each entry takes at least two bytes, one type byte for the key and one for the value.
      if (depth >= kMaxNestingDepth || !ReadCount(stream, 2, &count)) {
        stream->Fail();
        return EncodableValue();
      }
      EncodableMap map;
      for (size_t i = 0; i < count && !stream->failed(); ++i) {
        EncodableValue key = ReadValueAtDepth(stream, depth + 1);
        EncodableValue value = ReadValueAtDepth(stream, depth + 1);
        // With insert_or_assign, a repeated key keeps the later value.
        map.insert_or_assign(std::move(key), std::move(value));
      }
      return EncodableValue(std::move(map));
    }
  }
  // Every type byte without a case, including 5, ends here.
  stream->Fail();
  return EncodableValue();
}

void StandardCodecSerializer::WriteValue(const EncodableValue& value,
                                         ByteStreamWriter* stream) const {
  // The cast to the variant base lets std::visit pick the ValueWriter overload for the alternative
  // the value holds.
  std::visit(ValueWriter(this, stream),
             static_cast<const EncodableValue::super&>(value));
}

}  // namespace flutter
