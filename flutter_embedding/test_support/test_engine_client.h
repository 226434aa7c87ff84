// C++ side of the test engine for tests: an owned engine, its sent messages,
// and method calls delivered as Dart would send them with the answers decoded.
#ifndef FLUTTER_EMBEDDING_TEST_SUPPORT_TEST_ENGINE_CLIENT_H_
#define FLUTTER_EMBEDDING_TEST_SUPPORT_TEST_ENGINE_CLIENT_H_

#include <flutter/encodable_value.h>
#include <flutter/method_call.h>
#include <flutter_plugin_registrar.h>
#include <test_engine.h>
#include <windows.h>

#include <cstdint>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace test_support {

struct SentMessage {
  std::string channel;
  std::vector<uint8_t> data;
  bool expects_reply = false;
};

// How one delivered message was answered.
struct MethodReply {
  enum class Kind {
    kNoHandler,       // nothing listens on the channel
    kNoResponse,      // delivered, but no response came
    kNotImplemented,  // the empty response
    kSuccess,
    kError,
    kUndecodable,  // a response that is no valid envelope
  };
  Kind kind = Kind::kNoResponse;
  // Responses the delivery got; exactly one is right.
  size_t response_count = 0;
  // The success value, or the error details.
  flutter::EncodableValue value;
  std::string error_code;
  std::string error_message;
};

// Readable forms for test output and the version host's report.
std::string Describe(const flutter::EncodableValue& value);
std::string Describe(const MethodReply& reply);
std::ostream& operator<<(std::ostream& out, const MethodReply& reply);

// Owns one test engine. Its application window procedure counts every message
// and answers those given an answer with SetApplicationAnswer.
class Engine {
 public:
  Engine();
  ~Engine();

  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  // False if the engine's window could not be made (no display).
  bool created() const { return engine_ != nullptr; }

  FlutterDesktopPluginRegistrarRef registrar() const;
  HWND window() const;

  // The registrar's destruction handlers run; the window stays.
  void ShutDown();

  size_t delegate_count() const;
  size_t delegates_left_at_shut_down() const;

  std::vector<SentMessage> SentMessages() const;
  // The sent messages on |channel| decoded as method calls; an undecodable one
  // becomes null.
  std::vector<std::unique_ptr<flutter::MethodCall<>>> SentMethodCalls(
      const std::string& channel) const;
  bool ReplyToSentMessage(size_t index, const std::vector<uint8_t>& reply);

  MethodReply Deliver(const std::string& channel,
                      const std::vector<uint8_t>& message);
  MethodReply CallMethod(const std::string& channel, const std::string& method,
                         const flutter::EncodableValue& arguments);

  int ApplicationMessageCount(UINT message) const;
  void SetApplicationAnswer(UINT message, LRESULT answer);

 private:
  static LRESULT ApplicationWindowProc(HWND hwnd, UINT message, WPARAM wparam,
                                       LPARAM lparam, void* user_data);

  TestEngineRef engine_;
  std::map<UINT, int> application_counts_;
  std::map<UINT, LRESULT> application_answers_;
};

// Dispatches every message waiting for the calling thread, posted or sent.
void PumpMessages();

}  // namespace test_support

#endif  // FLUTTER_EMBEDDING_TEST_SUPPORT_TEST_ENGINE_CLIENT_H_
