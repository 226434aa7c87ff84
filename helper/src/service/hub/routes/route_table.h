// The route table: which method and first path segment select which handler, and the
// refusal a request gets when no route takes it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace helper {

enum class RouteId { Ping, Start, Stop, Logs };

enum class RefusalKind {
  PathMismatch,        // method matched, first segment did not; ranks below every other kind
  MethodRefused,       // 405
  ContentTypeRefused,  // 415, start route only
  BodyUnreadable,      // 400, start route only
  BodyUndecodable,     // 400, start route only
  BodyTooLarge,        // 413, start route only
};

struct Refusal {
  RefusalKind kind = RefusalKind::PathMismatch;
  std::uint16_t status = 0;
  std::string text;
};

Refusal method_refused();
Refusal content_type_refused();
Refusal body_unreadable(std::string_view transport_description);
Refusal body_undecodable(std::string_view reader_message);
Refusal body_too_large();

// Folds refusal b (a later route's) into a (the result so far).
Refusal fold_refusals(Refusal a, Refusal b);

// What the start route's body steps found, once the body has been read and decoded.
struct StartBodyOutcome {
  std::optional<Refusal> refusal;  // empty: the body decoded
};

struct RouteDecision {
  enum class Kind {
    Take,           // call `route`'s handler
    NeedStartBody,  // the start route matched and its body must be read, then route again
    Refuse,         // no route took the request: send `refusal`
  };
  Kind kind;
  RouteId route = RouteId::Ping;
  Refusal refusal;
};

// Routes one request. `content_type` is the Content-Type header's value, if present.
// `start_body` is null until the start route's body has been read; routing is pure, so
// the caller routes again with the outcome once it has it.
RouteDecision route_request(std::string_view method, std::string_view target,
                            std::optional<std::string_view> content_type,
                            const StartBodyOutcome* start_body);

}  // namespace helper
