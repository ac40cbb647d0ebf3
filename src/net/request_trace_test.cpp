#include "net/request_trace.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "net/testing/fake_sender.h"
#include "platform/testing/fake_system.h"

namespace crv::net {
namespace {

struct Traced {
  Result<HttpResponse> response;
  std::vector<std::string> lines;
  std::vector<HttpRequest> sent;
};

Traced SendTraced(const HttpRequest& request, Result<HttpResponse> outcome,
                  platform::FakeSystem system = {}) {
  system.steady_step_ms = 7;
  FakeSender fake(std::move(outcome));
  Traced traced;
  Sender send = TracedSender(fake.AsSender(), system,
                             [&traced](std::string_view line) { traced.lines.emplace_back(line); });
  traced.response = send(request);
  traced.sent = fake.sent;
  return traced;
}

HttpResponse Answer(int code, std::string status, std::string body) {
  return HttpResponse{code, std::move(status), std::move(body)};
}

HttpRequest Request(std::string method, std::string url, std::string body = "") {
  HttpRequest request;
  request.method = std::move(method);
  request.url = std::move(url);
  request.body = std::move(body);
  return request;
}

const HttpRequest kSignIn = [] {
  HttpRequest request =
      Request("POST", "https://id.test/v1/accounts:signInWithPassword?key=API-KEY-1234",
              R"({"email":"me@x.test","password":"hunter2-secret","returnSecureToken":true})");
  request.headers = {{"Content-Type", "application/json"}};
  return request;
}();

TEST(RequestTraceTest, AStartLineAndAnEndLinePerRequest) {
  platform::FakeSystem system;
  system.variables["HTTPS_PROXY"] = "http://proxyuser:proxypass@proxy.test:3128";
  const Traced traced =
      SendTraced(kSignIn, Answer(200, "200 OK", R"({"idToken":"tok-9876"})"), system);
  ASSERT_TRUE(traced.response);
  EXPECT_EQ(traced.response->body, R"({"idToken":"tok-9876"})");
  ASSERT_EQ(traced.sent.size(), 1u);
  EXPECT_EQ(traced.sent[0].url, kSignIn.url);
  EXPECT_EQ(traced.sent[0].body, kSignIn.body);
  EXPECT_EQ(traced.lines,
            (std::vector<std::string>{
                "crv: http: POST https://id.test/v1/accounts:signInWithPassword via proxy "
                "proxy.test:3128\n",
                "crv: http: POST https://id.test/v1/accounts:signInWithPassword: 200 OK, 74 bytes "
                "sent, 22 bytes received, 7 ms\n"}));
}

TEST(RequestTraceTest, NoProxyWhenNoneIsChosen) {
  platform::FakeSystem system;
  system.variables["HTTPS_PROXY"] = "proxy.test:3128";
  system.variables["NO_PROXY"] = "id.test";
  const Traced traced = SendTraced(kSignIn, Answer(204, "204 No Content", ""), system);
  ASSERT_EQ(traced.lines.size(), 2u);
  EXPECT_EQ(traced.lines[0], "crv: http: POST https://id.test/v1/accounts:signInWithPassword\n");
}

// The start of an answer that is no success, with every secret the request
// carried masked, or left out when the answer names a credential itself.
TEST(RequestTraceTest, TheStartOfAFailedAnswerWithoutSecrets) {
  struct Case {
    const char* name;
    HttpResponse answer;
    std::string tail;  // of the end line, after the time
  } cases[] = {
      {"plain error", Answer(400, "400 Bad Request", R"({"error":{"message":"INVALID_PASSWORD"}})"),
       R"(; body: {"error":{"message":"INVALID_PASSWORD"}})"},
      {"echoed query and password",
       Answer(400, "400 Bad Request", "key API-KEY-1234 and hunter2-secret?\r\n\tbad"),
       R"(; body: key ... and ...?\r\n\tbad)"},
      {"a credential named", Answer(401, "401 Unauthorized", R"({"status":1,"refreshToken":"r")"),
       "; body left out: it names a credential"},
      {"bytes beyond text", Answer(503, "503 Service Unavailable", std::string("a\0\xff\\", 4)),
       R"(; body: a\x00\xff\\)"},
      {"cut at 200 bytes", Answer(500, "", std::string(300, 'x')),
       "; body: " + std::string(200, 'x')},
      {"a success shows no body", Answer(201, "201 Created", "created"), ""},
  };
  for (const Case& c : cases) {
    const Traced traced = SendTraced(kSignIn, c.answer);
    ASSERT_EQ(traced.lines.size(), 2u) << c.name;
    const std::string status =
        c.answer.status.empty() ? std::to_string(c.answer.status_code) : c.answer.status;
    EXPECT_EQ(traced.lines[1],
              "crv: http: POST https://id.test/v1/accounts:signInWithPassword: " + status +
                  ", 74 bytes sent, " + std::to_string(c.answer.body.size()) +
                  " bytes received, 7 ms" + c.tail + "\n")
        << c.name;
    for (const std::string& line : traced.lines) {
      for (const char* secret : {"API-KEY", "hunter2", "key="}) {
        EXPECT_EQ(line.find(secret), std::string::npos) << c.name << ": " << line;
      }
    }
  }
}

TEST(RequestTraceTest, AFailureWithTheBytesThatWentOut) {
  const HttpRequest put =
      Request("PUT", "https://db.test/users/u/m.json?auth=TOKEN-5555", std::string(1000, 'b'));
  const Traced traced = SendTraced(
      put, Fail(R"(Put "https://db.test/users/u/m.json": Could not resolve host: db.test)"));
  ASSERT_FALSE(traced.response);
  EXPECT_EQ(traced.lines,
            (std::vector<std::string>{"crv: http: PUT https://db.test/users/u/m.json\n",
                                      "crv: http: PUT https://db.test/users/u/m.json: failed: Put "
                                      "\"https://db.test/users/u/m.json\": Could not resolve host: "
                                      "db.test, 0 bytes sent, 0 bytes received, 7 ms\n"}));
}

// An answer that only an observer sees is counted as the observer is shown
// it, and reaches the observer unchanged.
TEST(RequestTraceTest, AnObservedAnswerIsCountedOnTheWay) {
  struct Keeper : AnswerObserver {
    int status = 0;
    std::string body;
    void Head(int status_code) override { status = status_code; }
    bool Piece(std::string_view bytes) override {
      body += bytes;
      return true;
    }
  } keeper;
  HttpRequest post = Request("POST", "https://gen.test/api/generator/map/u/m/check");
  post.answer_observer = &keeper;
  post.body_to_observer_only = true;
  const Traced traced = SendTraced(post, Answer(404, "404 Not Found", "no such map"));
  EXPECT_EQ(keeper.status, 404);
  EXPECT_EQ(keeper.body, "no such map");
  ASSERT_EQ(traced.lines.size(), 2u);
  EXPECT_EQ(traced.lines[1],
            "crv: http: POST https://gen.test/api/generator/map/u/m/check: 404 Not Found, 0 bytes "
            "sent, 11 bytes received, 7 ms; body: no such map\n");
}

TEST(RequestTraceTest, WantedOnlyWhenTheVariableSaysHttp) {
  struct Case {
    std::optional<std::string> value;
    bool wanted;
  } cases[] = {
      {std::nullopt, false}, {"", false},    {"1", false},          {"HTTP", false},
      {"https", false},      {"http", true}, {"push, http ", true},
  };
  for (const Case& c : cases) {
    platform::FakeSystem system;
    if (c.value) system.variables["CRV_DEBUG"] = *c.value;
    EXPECT_EQ(RequestTraceWanted(system), c.wanted) << c.value.value_or("(unset)");
  }
}

}  // namespace
}  // namespace crv::net
