/*
 * Chooses one of four fixed routes by exact method and first path segment, and builds the refusal
 * sent when none of them takes the request. route_request walks ROUTES in order, and the first
 * route whose method and segment both match takes the request. The start route is the exception:
 * it first checks the Content-Type and then needs the decoded body. Routing keeps no state, so a
 * NeedStartBody answer asks the caller to read the body and call again with a StartBodyOutcome.
 * Each route that does not take the request contributes a refusal, and fold_refusals keeps the
 * highest-ranked one.
 */
#include "route_table.h"

#include <array>

#include "content_type.h"
#include "request_target.h"

namespace helper {
namespace {

struct Route {
  RouteId id;
  std::string_view method;
  std::string_view segment;
};

constexpr std::array<Route, 4> ROUTES{{
    {RouteId::Ping, "GET", "ping"},
    {RouteId::Start, "POST", "start"},
    {RouteId::Stop, "POST", "stop"},
    {RouteId::Logs, "GET", "logs"},
}};

// The first segment of the path: from after its leading "/" to the next "/" or the end.
// A target with no path (asterisk or another form) has none and matches no route.
std::optional<std::string_view> first_segment(std::string_view target) {
  const RequestTarget parsed = parse_request_target(target);
  if (parsed.form != TargetForm::Origin && parsed.form != TargetForm::Absolute) return std::nullopt;
  // Both accepted forms give a path that begins with "/", so dropping one byte is always in range.
  // For "/logs/tail?n=1" the path is "/logs/tail", and the segment is "logs".
  std::string_view path = parsed.path.substr(1);
  return path.substr(0, path.find('/'));
}

}  // namespace

Refusal method_refused() { return {RefusalKind::MethodRefused, 405, "HTTP method not allowed"}; }

Refusal content_type_refused() {
  return {RefusalKind::ContentTypeRefused, 415, "The request's content-type is not supported"};
}

Refusal body_unreadable(std::string_view transport_description) {
  return {RefusalKind::BodyUnreadable, 400,
          "Request body read error: " + std::string(transport_description)};
}

Refusal body_undecodable(std::string_view reader_message) {
  return {RefusalKind::BodyUndecodable, 400,
          "Request body deserialize error: " + std::string(reader_message)};
}

Refusal body_too_large() { return {RefusalKind::BodyTooLarge, 413, "Request body too large"}; }

// PathMismatch ranks lowest and MethodRefused next; among the rest the higher status wins, and a
// tie keeps a, the earlier route's. For example, 405 folded with 415 gives 415, and 400 folded
// with 413 gives 413.
Refusal fold_refusals(Refusal a, Refusal b) {
  if (b.kind == RefusalKind::PathMismatch) return a;
  if (a.kind == RefusalKind::PathMismatch) return b;
  if (b.kind == RefusalKind::MethodRefused) return a;
  if (a.kind == RefusalKind::MethodRefused) return b;
  return b.status > a.status ? b : a;
}

RouteDecision route_request(std::string_view method, std::string_view target,
                            std::optional<std::string_view> content_type,
                            const StartBodyOutcome* start_body) {
  const std::optional<std::string_view> segment = first_segment(target);
  Refusal folded;  // starts as a PathMismatch, which any refusal displaces
  for (const Route& route : ROUTES) {
    Refusal left;
    // The comparison is exact, so "get" matches no route and draws a 405 from every route.
    if (method != route.method) {
      left = method_refused();
    } else if (segment != route.segment) {  // no segment matches nothing
      left = Refusal{};
    } else if (route.id != RouteId::Start) {
      return {RouteDecision::Kind::Take, route.id, {}};
    } else if (content_type && !is_json_content_type(*content_type)) {
      left = content_type_refused();
    } else if (start_body == nullptr) {
      return {RouteDecision::Kind::NeedStartBody, route.id, {}};
    } else if (start_body->refusal) {
      left = *start_body->refusal;
    } else {
      return {RouteDecision::Kind::Take, route.id, {}};
    }
    folded = fold_refusals(std::move(folded), std::move(left));
  }
  // The routes use both GET and POST, and no method equals both, so at least one route contributes
  // MethodRefused. The folded refusal therefore never stays a PathMismatch with status 0. For
  // example, "PUT /ping" folds four 405s into one 405.
  return {RouteDecision::Kind::Refuse, RouteId::Ping, std::move(folded)};
}

}  // namespace helper
