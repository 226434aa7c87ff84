// The standard message and method codecs, built on the standard serializer.
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "include/flutter/standard_message_codec.h"
#include "include/flutter/standard_method_codec.h"

namespace flutter {

namespace {

// First byte of a method-call answer.
constexpr uint8_t kSuccessEnvelope = 0;
// The envelope byte tells DecodeAndProcessResponseEnvelopeInternal what follows. A 0 is followed
// by one result, and a 1 by a code, message, details and an optional stack trace; any other byte
// is rejected.
constexpr uint8_t kErrorEnvelope = 1;

// GetInstance and both constructors map null to the standard serializer, so a codec built here
// never holds a null |serializer_|.
const StandardCodecSerializer* OrStandard(
    const StandardCodecSerializer* serializer) {
  return serializer ? serializer : &StandardCodecSerializer::GetInstance();
}

// One shared codec per serializer, made on first request and kept for the life
// of the module, since channels hold plain pointers to them.
template <typename Codec>
const Codec& SharedCodecFor(const StandardCodecSerializer* serializer) {
  // The map is keyed by the serializer after OrStandard, so GetInstance() and
  // GetInstance(&StandardCodecSerializer::GetInstance()) return the same codec. Entries are never
  // removed.
  static std::map<const StandardCodecSerializer*, std::unique_ptr<Codec>>
      codecs;
  auto found = codecs.find(serializer);
  if (found == codecs.end()) {
    found =
        codecs.emplace(serializer, std::make_unique<Codec>(serializer)).first;
  }
  return *found->second;
}

}  // namespace

const StandardMessageCodec& StandardMessageCodec::GetInstance(
    const StandardCodecSerializer* serializer) {
  return SharedCodecFor<StandardMessageCodec>(OrStandard(serializer));
}

StandardMessageCodec::StandardMessageCodec(
    const StandardCodecSerializer* serializer)
    : serializer_(OrStandard(serializer)) {}

std::unique_ptr<EncodableValue> StandardMessageCodec::DecodeMessageInternal(
    const uint8_t* binary_message, const size_t message_size) const {
  // Both a malformed value and leftover bytes are rejected. For example, {0x00, 0x00} decodes one
  // null and leaves one byte, so the result is nullptr.
  ByteStreamReader stream(binary_message, message_size);
  auto value =
      std::make_unique<EncodableValue>(serializer_->ReadValue(&stream));
  if (stream.failed() || stream.remaining() != 0) return nullptr;
  return value;
}

std::unique_ptr<std::vector<uint8_t>>
StandardMessageCodec::EncodeMessageInternal(
    const EncodableValue& message) const {
  auto encoded = std::make_unique<std::vector<uint8_t>>();
  ByteStreamWriter stream(encoded.get());
  serializer_->WriteValue(message, &stream);
  return encoded;
}

const StandardMethodCodec& StandardMethodCodec::GetInstance(
    const StandardCodecSerializer* serializer) {
  return SharedCodecFor<StandardMethodCodec>(OrStandard(serializer));
}

StandardMethodCodec::StandardMethodCodec(
    const StandardCodecSerializer* serializer)
    : serializer_(OrStandard(serializer)) {}

std::unique_ptr<MethodCall<EncodableValue>>
StandardMethodCodec::DecodeMethodCallInternal(const uint8_t* message,
                                              size_t message_size) const {
  ByteStreamReader stream(message, message_size);
  // Both values are read before any check. The combined test afterwards rejects a failed stream,
  // trailing bytes, or a name that is not a string, such as an int32 name.
  EncodableValue name = serializer_->ReadValue(&stream);
  auto arguments =
      std::make_unique<EncodableValue>(serializer_->ReadValue(&stream));
  const auto* method_name = std::get_if<std::string>(&name);
  if (stream.failed() || stream.remaining() != 0 || method_name == nullptr) {
    return nullptr;
  }
  return std::make_unique<MethodCall<EncodableValue>>(*method_name,
                                                      std::move(arguments));
}

std::unique_ptr<std::vector<uint8_t>>
StandardMethodCodec::EncodeMethodCallInternal(
    const MethodCall<EncodableValue>& method_call) const {
  auto encoded = std::make_unique<std::vector<uint8_t>>();
  ByteStreamWriter stream(encoded.get());
  // Missing arguments are written as an explicit null, so every call carries the two values the
  // decoder requires. For example, "ping" with no arguments becomes 0x07, 0x04, the four letters,
  // then 0x00.
  serializer_->WriteValue(EncodableValue(method_call.method_name()), &stream);
  const EncodableValue* arguments = method_call.arguments();
  serializer_->WriteValue(arguments ? *arguments : EncodableValue(), &stream);
  return encoded;
}

std::unique_ptr<std::vector<uint8_t>>
StandardMethodCodec::EncodeSuccessEnvelopeInternal(
    const EncodableValue* result) const {
  auto encoded = std::make_unique<std::vector<uint8_t>>();
  ByteStreamWriter stream(encoded.get());
  stream.WriteByte(kSuccessEnvelope);
  serializer_->WriteValue(result ? *result : EncodableValue(), &stream);
  return encoded;
}

std::unique_ptr<std::vector<uint8_t>>
StandardMethodCodec::EncodeErrorEnvelopeInternal(
    const std::string& error_code, const std::string& error_message,
    const EncodableValue* error_details) const {
  auto encoded = std::make_unique<std::vector<uint8_t>>();
  ByteStreamWriter stream(encoded.get());
  stream.WriteByte(kErrorEnvelope);
  serializer_->WriteValue(EncodableValue(error_code), &stream);
  // An empty message travels as null, as Dart's side writes a missing one.
  serializer_->WriteValue(
      error_message.empty() ? EncodableValue() : EncodableValue(error_message),
      &stream);
  serializer_->WriteValue(error_details ? *error_details : EncodableValue(),
                          &stream);
  return encoded;
}

bool StandardMethodCodec::DecodeAndProcessResponseEnvelopeInternal(
    const uint8_t* response, size_t response_size,
    MethodResult<EncodableValue>* result) const {
  ByteStreamReader stream(response, response_size);
  // A response without even the envelope byte is rejected here.
  uint8_t kind = stream.ReadByte();
  if (stream.failed()) return false;
  if (kind == kSuccessEnvelope) {
    EncodableValue value = serializer_->ReadValue(&stream);
    // A success envelope holds exactly one value; any extra bytes invalidate the whole response.
    if (stream.failed() || stream.remaining() != 0) return false;
    result->Success(value);
    return true;
  }
  if (kind != kErrorEnvelope) return false;
  EncodableValue code = serializer_->ReadValue(&stream);
  EncodableValue message = serializer_->ReadValue(&stream);
  EncodableValue details = serializer_->ReadValue(&stream);
  // Some platforms append a stack trace (a string or null); it is not passed
  // on.
  if (!stream.failed() && stream.remaining() != 0) {
    // This is read only when bytes remain, so three-value error envelopes stay valid. A fourth
    // value that is neither a string nor null rejects the response.
    EncodableValue stack_trace = serializer_->ReadValue(&stream);
    if (!stack_trace.IsNull() &&
        !std::holds_alternative<std::string>(stack_trace)) {
      return false;
    }
  }
  const auto* error_code = std::get_if<std::string>(&code);
  const auto* error_message = std::get_if<std::string>(&message);
  // The code must be a string, and the message must be a string or null. Anything else, or a
  // failed or overlong stream, makes the response invalid.
  if (stream.failed() || stream.remaining() != 0 || error_code == nullptr ||
      (error_message == nullptr && !message.IsNull())) {
    return false;
  }
  // A null message becomes the empty string, undoing the encoder's mapping of an empty message to
  // null.
  std::string message_text = error_message ? *error_message : std::string();
  // Null details take the two-argument form of Error, and any other details are passed on.
  if (details.IsNull()) {
    result->Error(*error_code, message_text);
  } else {
    result->Error(*error_code, message_text, details);
  }
  return true;
}

}  // namespace flutter
