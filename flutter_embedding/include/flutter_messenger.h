// The engine's binary messenger: named channels carrying byte messages between
// the platform side and Dart, with optional replies.
#ifndef FLUTTER_EMBEDDING_INCLUDE_FLUTTER_MESSENGER_H_
#define FLUTTER_EMBEDDING_INCLUDE_FLUTTER_MESSENGER_H_

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#include "flutter_export.h"

#if defined(__cplusplus)
extern "C" {
#endif

// Opaque reference to an engine's messenger.
typedef struct FlutterDesktopMessenger* FlutterDesktopMessengerRef;

// Opaque token that routes a response back to the message it answers.
typedef struct FlutterDesktopMessageResponseHandle
    FlutterDesktopMessageResponseHandle;

// Called with the reply to a message sent with
// FlutterDesktopMessengerSendWithReply.
typedef void (*FlutterDesktopBinaryReply)(const uint8_t* data, size_t data_size,
                                          void* user_data);

// A message arriving from Dart on a channel.
typedef struct {
  // Size of this struct, for future growth.
  size_t struct_size;
  // The channel the message arrived on.
  const char* channel;
  // The message bytes and their count.
  const uint8_t* message;
  size_t message_size;
  // Pass to FlutterDesktopMessengerSendResponse exactly once.
  const FlutterDesktopMessageResponseHandle* response_handle;
} FlutterDesktopMessage;

// Called for each message arriving on a channel that has a callback.
typedef void (*FlutterDesktopMessageCallback)(
    FlutterDesktopMessengerRef messenger, const FlutterDesktopMessage* message,
    void* user_data);

// Sends a message that expects no reply. Returns false if it could not be sent.
FLUTTER_EXPORT bool FlutterDesktopMessengerSend(
    FlutterDesktopMessengerRef messenger, const char* channel,
    const uint8_t* message, const size_t message_size);

// Sends a message whose reply is handed to |reply| with |user_data|.
FLUTTER_EXPORT bool FlutterDesktopMessengerSendWithReply(
    FlutterDesktopMessengerRef messenger, const char* channel,
    const uint8_t* message, const size_t message_size,
    const FlutterDesktopBinaryReply reply, void* user_data);

// Answers a message received through a FlutterDesktopMessageCallback. An empty
// response (no data) tells Dart that nothing handled the message.
FLUTTER_EXPORT void FlutterDesktopMessengerSendResponse(
    FlutterDesktopMessengerRef messenger,
    const FlutterDesktopMessageResponseHandle* handle, const uint8_t* data,
    size_t data_length);

// Sets the callback for messages on |channel|, replacing any earlier one; a
// null callback removes it.
FLUTTER_EXPORT void FlutterDesktopMessengerSetCallback(
    FlutterDesktopMessengerRef messenger, const char* channel,
    FlutterDesktopMessageCallback callback, void* user_data);

#if defined(__cplusplus)
}  // extern "C"
#endif

#endif  // FLUTTER_EMBEDDING_INCLUDE_FLUTTER_MESSENGER_H_
