// The route table and the refusal fold, request by request.
#include <gtest/gtest.h>

#include "route_table.h"

namespace helper {
namespace {

using Kind = RouteDecision::Kind;

// One routing case. The expected route is checked only when the kind is not Refuse, so refused
// rows leave it value-initialized with {}.
struct RouteCase {
  const char* method;
  const char* target;
  Kind kind;
  RouteId route;  // when taken
};

// Has no state of its own: each case calls route_request directly, with no server or socket
// involved.
class RouteTableTest : public ::testing::TestWithParam<RouteCase> {};

TEST_P(RouteTableTest, SelectsRouteOrRefuses405) {
  const RouteCase& c = GetParam();
  // Neither a content type nor a body outcome is passed. That is why POST /start comes back as
  // NeedStartBody and not Take: the start route must still get its body.
  RouteDecision decision = route_request(c.method, c.target, std::nullopt, nullptr);
  // ASSERT ends the case when the kind differs, so a wrong kind never goes on to read a route or
  // refusal that was not set.
  ASSERT_EQ(decision.kind, c.kind) << c.method << " " << c.target;
  // Every refused row in this table expects 405 MethodRefused. This covers targets that match no
  // route's path at all, such as "ping", "*" or the empty string, and not only a wrong method on a
  // known path.
  if (c.kind == Kind::Refuse) {
    EXPECT_EQ(decision.refusal.status, 405);
    EXPECT_EQ(decision.refusal.kind, RefusalKind::MethodRefused);
    EXPECT_EQ(decision.refusal.text, "HTTP method not allowed");
  } else {
    EXPECT_EQ(decision.route, c.route);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Requests, RouteTableTest,
    ::testing::Values(RouteCase{"GET", "/ping", Kind::Take, RouteId::Ping},
                      RouteCase{"GET", "/ping/", Kind::Take, RouteId::Ping},
                      RouteCase{"GET", "/ping/anything/else", Kind::Take, RouteId::Ping},
                      RouteCase{"GET", "/ping?x=1", Kind::Take, RouteId::Ping},
                      RouteCase{"GET", "http://127.0.0.1:47890/ping", Kind::Take, RouteId::Ping},
                      RouteCase{"POST", "HTTP://localhost/stop?x#y", Kind::Take, RouteId::Stop},
                      RouteCase{"GET", "ping", Kind::Refuse, {}},  // no form: matches no route
                      RouteCase{"GET", "*", Kind::Refuse, {}},
                      RouteCase{"GET", "127.0.0.1:47890", Kind::Refuse, {}},
                      RouteCase{"GET", "http://127.0.0.1:47890", Kind::Refuse, {}},
                      RouteCase{"GET", "http:///ping", Kind::Refuse, {}},
                      RouteCase{"GET", "/logs", Kind::Take, RouteId::Logs},
                      RouteCase{"GET", "/logs?tail=5", Kind::Take, RouteId::Logs},
                      RouteCase{"POST", "/stop", Kind::Take, RouteId::Stop},
                      RouteCase{"POST", "/stop/now", Kind::Take, RouteId::Stop},
                      RouteCase{"POST", "/start", Kind::NeedStartBody, RouteId::Start},
                      RouteCase{"POST", "/start?x", Kind::NeedStartBody, RouteId::Start},
                      RouteCase{"GET", "/Ping", Kind::Refuse, {}},
                      RouteCase{"GET", "//ping", Kind::Refuse, {}},
                      RouteCase{"GET", "/p%69ng", Kind::Refuse, {}},
                      RouteCase{"GET", "/pingx", Kind::Refuse, {}},
                      RouteCase{"GET", "/", Kind::Refuse, {}},
                      RouteCase{"GET", "", Kind::Refuse, {}},
                      RouteCase{"POST", "/ping", Kind::Refuse, {}},
                      RouteCase{"GET", "/start", Kind::Refuse, {}},
                      RouteCase{"GET", "/stop", Kind::Refuse, {}},
                      RouteCase{"POST", "/logs", Kind::Refuse, {}},
                      RouteCase{"HEAD", "/ping", Kind::Refuse, {}},
                      RouteCase{"PUT", "/start", Kind::Refuse, {}},
                      RouteCase{"get", "/ping", Kind::Refuse, {}},
                      RouteCase{"BREW", "/ping", Kind::Refuse, {}}));

// With no body outcome, the start route decides on the content type alone. An absent header or
// application/json, in any case and with parameters after ';', asks for the body. Any other type,
// a longer name such as "application/jsonx", or an empty value is refused with 415.
TEST(RouteTable, StartContentTypeDecidesBeforeTheBody) {
  struct Case {
    std::optional<std::string_view> content_type;
    Kind kind;
  };
  for (const Case& c : {Case{std::nullopt, Kind::NeedStartBody}, Case{"application/json", Kind::NeedStartBody},
                        Case{"Application/JSON; charset=UTF-8", Kind::NeedStartBody},
                        Case{"text/plain", Kind::Refuse}, Case{"application/jsonx", Kind::Refuse},
                        Case{"", Kind::Refuse}}) {
    // A null outcome pointer means the body has not been read yet, so a refusal here can only come
    // from the header.
    RouteDecision decision = route_request("POST", "/start", c.content_type, nullptr);
    ASSERT_EQ(decision.kind, c.kind) << (c.content_type ? *c.content_type : "(none)");
    if (c.kind == Kind::Refuse) {
      EXPECT_EQ(decision.refusal.status, 415);
      EXPECT_EQ(decision.refusal.text, "The request's content-type is not supported");
    }
  }
}

// A default-constructed outcome counts as a decoded body, and the start route is then taken
// outright.
TEST(RouteTable, StartBodyOutcomeTakesOrRefuses) {
  StartBodyOutcome decoded;
  RouteDecision taken = route_request("POST", "/start", std::nullopt, &decoded);
  EXPECT_EQ(taken.kind, Kind::Take);
  EXPECT_EQ(taken.route, RouteId::Start);

  // An outcome built from a body_undecodable refusal turns the start route into a 400. Its text is
  // the decoder's message behind the prefix "Request body deserialize error: ".
  StartBodyOutcome bad{body_undecodable("expected value at line 1 column 1")};
  RouteDecision refused = route_request("POST", "/start", std::nullopt, &bad);
  ASSERT_EQ(refused.kind, Kind::Refuse);
  // The later routes' 405 and path mismatch never displace the start route's 400.
  EXPECT_EQ(refused.refusal.status, 400);
  EXPECT_EQ(refused.refusal.text, "Request body deserialize error: expected value at line 1 column 1");

  StartBodyOutcome unreadable{body_unreadable("connection reset")};
  // body_unreadable uses its own prefix, "Request body read error: ", in front of the given
  // reason.
  EXPECT_EQ(route_request("POST", "/start", std::nullopt, &unreadable).refusal.text,
            "Request body read error: connection reset");
}

// fold_refusals takes the refusal held so far first and the new one second. A PathMismatch never
// displaces anything and is displaced by anything. A later 405 never replaces an earlier refusal,
// while an earlier 405 gives way to a later one. Otherwise the higher status wins, and on equal
// status the earlier one stays.
TEST(RefusalFold, FollowsTheRankingRules) {
  // A value-initialized Refusal has kind PathMismatch, as the last check shows.
  const Refusal path{};
  const Refusal method = method_refused();
  const Refusal media = content_type_refused();
  const Refusal bad = body_undecodable("x");
  const Refusal unreadable = body_unreadable("y");

  EXPECT_EQ(fold_refusals(method, path).kind, RefusalKind::MethodRefused);  // mismatch displaces nothing
  EXPECT_EQ(fold_refusals(path, method).kind, RefusalKind::MethodRefused);  // anything displaces a mismatch
  EXPECT_EQ(fold_refusals(media, method).kind, RefusalKind::ContentTypeRefused);  // later 405 never wins
  EXPECT_EQ(fold_refusals(method, media).kind, RefusalKind::ContentTypeRefused);  // earlier 405 gives way
  // 415 beats 400 in both orders, so the status decides here and the order does not.
  EXPECT_EQ(fold_refusals(bad, media).kind, RefusalKind::ContentTypeRefused);     // higher status wins
  EXPECT_EQ(fold_refusals(media, bad).kind, RefusalKind::ContentTypeRefused);
  EXPECT_EQ(fold_refusals(bad, unreadable).kind, RefusalKind::BodyUndecodable);  // equal status: earlier wins
  // With nothing else competing, the fold itself keeps PathMismatch.
  EXPECT_EQ(fold_refusals(path, path).kind, RefusalKind::PathMismatch);
}

}  // namespace
}  // namespace helper
