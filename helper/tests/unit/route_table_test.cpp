// The route table over the shared table of requests, and the refusal fold.
#include <gtest/gtest.h>

#include "route_table.h"
#include "shared_cases.h"
#include "start_params.h"
#include "start_params_reader.h"

namespace helper {
namespace {

using Kind = RouteDecision::Kind;
using test::RouteCase;

std::optional<RouteId> route_named(const std::string& handler) {
  if (handler == "ping") return RouteId::Ping;
  if (handler == "start") return RouteId::Start;
  if (handler == "stop") return RouteId::Stop;
  if (handler == "logs") return RouteId::Logs;
  return std::nullopt;
}

// What the sessions do once the start route's body is read: decode it, route again.
RouteDecision route_with_body(const RouteCase& c, std::optional<std::string_view> content_type) {
  StartBodyOutcome outcome;
  auto decoded = decode_start_params(c.body.value_or(""));
  if (!decoded.ok()) outcome.refusal = body_undecodable(decoded.error());
  return route_request(c.method, c.target, content_type, &outcome);
}

class RouteTableTest : public ::testing::TestWithParam<RouteCase> {};

TEST_P(RouteTableTest, TakesTheRowsHandlerOrItsRefusal) {
  const RouteCase& c = GetParam();
  const std::optional<std::string> content_type = c.header("Content-Type");
  RouteDecision decision = route_request(c.method, c.target, content_type, nullptr);
  if (!c.handler.empty()) {
    const std::optional<RouteId> route = route_named(c.handler);
    ASSERT_TRUE(route) << "unknown handler " << c.handler;
    if (*route == RouteId::Start) {
      // The body decides only once it is read.
      ASSERT_EQ(decision.kind, Kind::NeedStartBody);
      decision = route_with_body(c, content_type);
    }
    ASSERT_EQ(decision.kind, Kind::Take) << decision.refusal.text;
    EXPECT_EQ(decision.route, *route);
    return;
  }
  if (decision.kind == Kind::NeedStartBody) decision = route_with_body(c, content_type);
  ASSERT_EQ(decision.kind, Kind::Refuse);
  EXPECT_EQ(decision.refusal.status, c.status);
  EXPECT_EQ(decision.refusal.text, c.reply);
}

INSTANTIATE_TEST_SUITE_P(SharedTable, RouteTableTest, ::testing::ValuesIn(test::route_cases()),
                         [](const ::testing::TestParamInfo<RouteCase>& info) {
                           return std::to_string(info.index) + "_" + test::test_name(info.param.name);
                         });

TEST(RouteTable, AnUnreadableStartBodyIsRefused400WithTheTransportsWords) {
  StartBodyOutcome unreadable{body_unreadable("connection reset")};
  RouteDecision refused = route_request("POST", "/start", std::nullopt, &unreadable);
  ASSERT_EQ(refused.kind, Kind::Refuse);
  // The later routes' 405 and path mismatch never displace the start route's 400.
  EXPECT_EQ(refused.refusal.status, 400);
  EXPECT_EQ(refused.refusal.text, "Request body read error: connection reset");
}

TEST(RefusalFold, FollowsTheRankingRules) {
  const Refusal path{};
  const Refusal method = method_refused();
  const Refusal media = content_type_refused();
  const Refusal bad = body_undecodable("x");
  const Refusal unreadable = body_unreadable("y");

  EXPECT_EQ(fold_refusals(method, path).kind, RefusalKind::MethodRefused);  // mismatch displaces nothing
  EXPECT_EQ(fold_refusals(path, method).kind, RefusalKind::MethodRefused);  // anything displaces a mismatch
  EXPECT_EQ(fold_refusals(media, method).kind, RefusalKind::ContentTypeRefused);  // later 405 never wins
  EXPECT_EQ(fold_refusals(method, media).kind, RefusalKind::ContentTypeRefused);  // earlier 405 gives way
  EXPECT_EQ(fold_refusals(bad, media).kind, RefusalKind::ContentTypeRefused);     // higher status wins
  EXPECT_EQ(fold_refusals(media, bad).kind, RefusalKind::ContentTypeRefused);
  EXPECT_EQ(fold_refusals(bad, unreadable).kind, RefusalKind::BodyUndecodable);  // equal status: earlier wins
  EXPECT_EQ(fold_refusals(path, path).kind, RefusalKind::PathMismatch);
}

}  // namespace
}  // namespace helper
