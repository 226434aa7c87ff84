// The test engine's C++ client for tests.
#include "test_engine_client.h"

#include <flutter/method_result_functions.h>
#include <flutter/standard_method_codec.h>

#include <sstream>
#include <variant>

namespace test_support {

namespace {

// Unary plus promotes each element, so uint8_t bytes print as numbers rather than characters;
// bytes {1, 2} become "u8[1, 2]".
template <typename Element>
std::string DescribeList(const char* kind, const std::vector<Element>& list) {
  std::ostringstream out;
  out << kind << "[";
  for (size_t i = 0; i < list.size(); ++i) out << (i ? ", " : "") << +list[i];
  out << "]";
  return out.str();
}

}  // namespace

// Recurses through lists and maps. The suffixes separate widths and kinds, so 5, 5L and 5d print
// differently. A variant alternative with no branch here yields an empty string.
std::string Describe(const flutter::EncodableValue& value) {
  std::ostringstream out;
  if (value.IsNull()) {
    out << "null";
  } else if (const auto* flag = std::get_if<bool>(&value)) {
    out << (*flag ? "true" : "false");
  } else if (const auto* int32 = std::get_if<int32_t>(&value)) {
    out << *int32;
  } else if (const auto* int64 = std::get_if<int64_t>(&value)) {
    out << *int64 << "L";
  } else if (const auto* number = std::get_if<double>(&value)) {
    out << *number << "d";
  } else if (const auto* text = std::get_if<std::string>(&value)) {
    // Strings are wrapped in double quotes, and their content is printed as it is.
    out << '"' << *text << '"';
  } else if (const auto* bytes = std::get_if<std::vector<uint8_t>>(&value)) {
    out << DescribeList("u8", *bytes);
  } else if (const auto* int32s = std::get_if<std::vector<int32_t>>(&value)) {
    out << DescribeList("i32", *int32s);
  } else if (const auto* int64s = std::get_if<std::vector<int64_t>>(&value)) {
    out << DescribeList("i64", *int64s);
  } else if (const auto* doubles = std::get_if<std::vector<double>>(&value)) {
    out << DescribeList("f64", *doubles);
  } else if (const auto* floats = std::get_if<std::vector<float>>(&value)) {
    out << DescribeList("f32", *floats);
  } else if (const auto* list = std::get_if<flutter::EncodableList>(&value)) {
    out << "[";
    for (size_t i = 0; i < list->size(); ++i)
      out << (i ? ", " : "") << Describe((*list)[i]);
    out << "]";
  } else if (const auto* map = std::get_if<flutter::EncodableMap>(&value)) {
    out << "{";
    bool first = true;
    // EncodableMap is an ordered std::map, so entries print in key order and the text is the same
    // on every run.
    for (const auto& [key, element] : *map) {
      out << (first ? "" : ", ") << Describe(key) << ": " << Describe(element);
      first = false;
    }
    out << "}";
  }
  return out.str();
}

std::string Describe(const MethodReply& reply) {
  switch (reply.kind) {
    case MethodReply::Kind::kNoHandler:
      return "no handler";
    case MethodReply::Kind::kNoResponse:
      return "no response";
    case MethodReply::Kind::kNotImplemented:
      return "not implemented";
    case MethodReply::Kind::kSuccess:
      return "success " + Describe(reply.value);
    case MethodReply::Kind::kError:
      return "error " + reply.error_code + " " + reply.error_message + " " +
             Describe(reply.value);
    case MethodReply::Kind::kUndecodable:
      return "undecodable response";
  }
  // Reached only when kind holds a value outside the enumerators, since every listed case returns.
  return "?";
}

// The response count is appended so that a failure shows duplicate or missing answers, as in
// "success \"Windows 8\" (2 responses)".
std::ostream& operator<<(std::ostream& out, const MethodReply& reply) {
  return out << Describe(reply) << " (" << reply.response_count
             << " responses)";
}

// This object's address is handed to the engine as user data so that ApplicationWindowProc can
// reach its maps; copying is deleted for that reason.
Engine::Engine() : engine_(TestEngineCreate()) {
  if (engine_ != nullptr) {
    TestEngineSetApplicationWindowProc(engine_, ApplicationWindowProc, this);
  }
}

Engine::~Engine() {
  if (engine_ != nullptr) TestEngineDestroy(engine_);
}

FlutterDesktopPluginRegistrarRef Engine::registrar() const {
  return TestEngineGetRegistrar(engine_);
}

HWND Engine::window() const { return TestEngineGetWindow(engine_); }

void Engine::ShutDown() { TestEngineShutDown(engine_); }

size_t Engine::delegate_count() const {
  return TestEngineGetWindowProcDelegateCount(engine_);
}

size_t Engine::delegates_left_at_shut_down() const {
  return TestEngineGetDelegatesLeftAtShutDown(engine_);
}

// Each record's bytes are copied out of the engine. A record whose lookup fails is skipped, so
// positions in the result may then differ from the engine indices that ReplyToSentMessage takes.
std::vector<SentMessage> Engine::SentMessages() const {
  std::vector<SentMessage> messages;
  size_t count = TestEngineGetSentMessageCount(engine_);
  for (size_t i = 0; i < count; ++i) {
    TestEngineSentMessage sent = {};
    if (!TestEngineGetSentMessage(engine_, i, &sent)) continue;
    messages.push_back(SentMessage{
        sent.channel, std::vector<uint8_t>(sent.data, sent.data + sent.size),
        sent.expects_reply});
  }
  return messages;
}

std::vector<std::unique_ptr<flutter::MethodCall<>>> Engine::SentMethodCalls(
    const std::string& channel) const {
  std::vector<std::unique_ptr<flutter::MethodCall<>>> calls;
  for (const SentMessage& sent : SentMessages()) {
    if (sent.channel != channel) continue;
    // DecodeMethodCall gives null for an undecodable message, and that null is stored too, so
    // there is one entry per message on the channel.
    calls.push_back(
        flutter::StandardMethodCodec::GetInstance().DecodeMethodCall(
            sent.data));
  }
  return calls;
}

bool Engine::ReplyToSentMessage(size_t index,
                                const std::vector<uint8_t>& reply) {
  return TestEngineReplyToSentMessage(engine_, index, reply.data(),
                                      reply.size());
}

// The outcome is chosen stage by stage: kNoHandler if delivery is refused, kNoResponse if response
// 0 is absent, kNotImplemented if it is empty, and otherwise the codec decodes it. Only the first
// response is decoded, but response_count records all of them.
MethodReply Engine::Deliver(const std::string& channel,
                            const std::vector<uint8_t>& message) {
  MethodReply reply;
  size_t delivery = 0;
  if (!TestEngineDeliverMessage(engine_, channel.c_str(), message.data(),
                                message.size(), &delivery)) {
    reply.kind = MethodReply::Kind::kNoHandler;
    return reply;
  }
  reply.response_count = TestEngineGetResponseCount(engine_, delivery);
  const uint8_t* data = nullptr;
  size_t size = 0;
  if (!TestEngineGetResponse(engine_, delivery, 0, &data, &size)) {
    reply.kind = MethodReply::Kind::kNoResponse;
    return reply;
  }
  if (size == 0) {
    reply.kind = MethodReply::Kind::kNotImplemented;
    return reply;
  }
  // This is set before decoding: if the envelope is malformed, none of the three callbacks runs
  // and kUndecodable stays.
  reply.kind = MethodReply::Kind::kUndecodable;
  flutter::MethodResultFunctions<> result(
      [&reply](const flutter::EncodableValue* value) {
        reply.kind = MethodReply::Kind::kSuccess;
        // A null success value leaves reply.value as the default null value.
        if (value) reply.value = *value;
      },
      [&reply](const std::string& code, const std::string& message,
               const flutter::EncodableValue* details) {
        reply.kind = MethodReply::Kind::kError;
        reply.error_code = code;
        reply.error_message = message;
        if (details) reply.value = *details;
      },
      [&reply] { reply.kind = MethodReply::Kind::kNotImplemented; });
  flutter::StandardMethodCodec::GetInstance().DecodeAndProcessResponseEnvelope(
      data, size, &result);
  return reply;
}

MethodReply Engine::CallMethod(const std::string& channel,
                               const std::string& method,
                               const flutter::EncodableValue& arguments) {
  // The arguments are copied into the call and encoded with the standard method codec, so Deliver
  // gets a complete method-call message.
  flutter::MethodCall<> call(
      method, std::make_unique<flutter::EncodableValue>(arguments));
  std::unique_ptr<std::vector<uint8_t>> message =
      flutter::StandardMethodCodec::GetInstance().EncodeMethodCall(call);
  return Deliver(channel, *message);
}

int Engine::ApplicationMessageCount(UINT message) const {
  auto found = application_counts_.find(message);
  // A message never seen counts as zero. find does not insert, which keeps the method const.
  return found == application_counts_.end() ? 0 : found->second;
}

void Engine::SetApplicationAnswer(UINT message, LRESULT answer) {
  // A later answer for the same message replaces the earlier one.
  application_answers_[message] = answer;
}

LRESULT Engine::ApplicationWindowProc(HWND hwnd, UINT message, WPARAM wparam,
                                      LPARAM lparam, void* user_data) {
  auto* engine = static_cast<Engine*>(user_data);
  // Every message is counted, including the answered ones; a stored answer is then returned
  // instead of DefWindowProcW's.
  ++engine->application_counts_[message];
  auto answer = engine->application_answers_.find(message);
  if (answer != engine->application_answers_.end()) return answer->second;
  return DefWindowProcW(hwnd, message, wparam, lparam);
}

void PumpMessages() {
  MSG message;
  // Handles only what is waiting now and returns when the queue is empty, rather than blocking for
  // more.
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
}

}  // namespace test_support
