// Reads and writes single EncodableValues in Flutter's standard binary
// encoding, the format shared by the standard message and method codecs.
#ifndef FLUTTER_EMBEDDING_CPP_CLIENT_WRAPPER_INCLUDE_FLUTTER_STANDARD_CODEC_SERIALIZER_H_
#define FLUTTER_EMBEDDING_CPP_CLIENT_WRAPPER_INCLUDE_FLUTTER_STANDARD_CODEC_SERIALIZER_H_

#include "byte_streams.h"
#include "encodable_value.h"

namespace flutter {

class StandardCodecSerializer {
 public:
  // The shared serializer for the standard types.
  static const StandardCodecSerializer& GetInstance();

  StandardCodecSerializer() = default;
  virtual ~StandardCodecSerializer() = default;

  StandardCodecSerializer(const StandardCodecSerializer&) = delete;
  StandardCodecSerializer& operator=(const StandardCodecSerializer&) = delete;

  // Reads one value. Malformed data (an unknown type byte, a size beyond the
  // data, nesting too deep) marks |stream| failed and yields null.
  EncodableValue ReadValue(ByteStreamReader* stream) const;

  void WriteValue(const EncodableValue& value, ByteStreamWriter* stream) const;

 private:
  EncodableValue ReadValueAtDepth(ByteStreamReader* stream, int depth) const;
};

}  // namespace flutter

#endif  // FLUTTER_EMBEDDING_CPP_CLIENT_WRAPPER_INCLUDE_FLUTTER_STANDARD_CODEC_SERIALIZER_H_
