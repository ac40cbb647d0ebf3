#include "firebase/sign_in.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "net/testing/fake_sender.h"

namespace crv::firebase {
namespace {

// The key must not be empty: SendGuarded skips masking for an empty secret, and the masking test
// below would then check nothing.
const ServiceSettings kSettings{"https://identity.test", "AIzaSyTEST-key-0123456789abcdefghijklmno",
                                "", std::nullopt, std::nullopt};

net::HttpResponse Answer(int code, std::string status, std::string body = "") {
  return net::HttpResponse{
      .status_code = code, .status = std::move(status), .body = std::move(body)};
}

TEST(SignInTest, SendsOneCompactPostWithTheKeyInTheQuery) {
  struct Case {
    const char* name;
    std::string email;
    std::string password;
    std::string body;
  } cases[] = {
      {"plain", "a@b.c", "secret",
       R"({"email":"a@b.c","password":"secret","returnSecureToken":true})"},
      {"empty password", "a@b.c", "",
       R"({"email":"a@b.c","password":"","returnSecureToken":true})"},
      {"quotes, backslash, controls, NUL", "a@b.c", std::string("q\"b\\n\nt\t\x01", 10),
       R"({"email":"a@b.c","password":"q\"b\\n\nt\t\u0001\u0000","returnSecureToken":true})"},
      {"html characters", "<x>&@b.c", "p<>&",
       R"({"email":"\u003cx\u003e\u0026@b.c","password":"p\u003c\u003e\u0026","returnSecureToken":true})"},
      {"untrimmed e-mail", " a@b.c ", "pw",
       R"({"email":" a@b.c ","password":"pw","returnSecureToken":true})"},
  };
  // A fresh sender for each case keeps `sent` at one request, so index 0 is the request of this
  // case.
  for (const Case& c : cases) {
    net::FakeSender fake{Answer(200, "200 OK", R"({"localId":"U1"})")};
    auto answer = SignIn(c.email, c.password, kSettings, fake.AsSender());
    ASSERT_TRUE(answer.has_value()) << c.name << ": " << answer.error().message;
    // Asserted rather than expected, since the next line reads the first element.
    ASSERT_EQ(fake.sent.size(), 1u) << c.name;
    const net::HttpRequest& request = fake.sent[0];
    EXPECT_EQ(request.method, "POST") << c.name;
    EXPECT_EQ(request.url,
              "https://identity.test/v1/accounts:signInWithPassword?key=" + kSettings.api_key)
        << c.name;
    ASSERT_EQ(request.headers.size(), 1u) << c.name;
    EXPECT_EQ(request.headers[0].name, "Content-Type") << c.name;
    EXPECT_EQ(request.headers[0].value, "application/json") << c.name;
    EXPECT_EQ(request.body, c.body) << c.name;
    // The password must not follow a redirect elsewhere; the answer is small.
    EXPECT_EQ(request.redirects, net::Redirects::kSameOrigin) << c.name;
    // The limit is written out here instead of using kAnswerLimit, so a change of that constant
    // has to be repeated in this line.
    EXPECT_EQ(request.max_body_size, size_t{1} << 20) << c.name;
    EXPECT_FALSE(request.decode_gzip) << c.name;
  }
}

// 201 and 204 are in the table because SignIn compares with 200 exactly; a check for the whole 2xx
// range would fail here.
TEST(SignInTest, OnlyStatus200Succeeds) {
  struct Case {
    int code;
    const char* status;
  } cases[] = {
      {201, "201 Created"},
      {204, "204 No Content"},
      {400, "400 Bad Request"},
      {401, "401 Unauthorized"},
      {302, "302 Found"},
      {500, "500 Internal Server Error"},
      {503, "503 Service Unavailable"},
  };
  for (const Case& c : cases) {
    // A good answer body does not rescue another status, and is not shown.
    net::FakeSender fake{Answer(c.code, c.status, R"({"localId":"U1","idToken":"T"})")};
    auto answer = SignIn("a@b.c", "pw", kSettings, fake.AsSender());
    ASSERT_FALSE(answer.has_value()) << c.status;
    EXPECT_EQ(answer.error().message, std::string("authentication failed: ") + c.status);
  }
}

// The answer also holds "kind", "displayName" and "registered", which no field takes: unknown
// members must be skipped, whatever their type, without failing the read.
TEST(SignInTest, GoodAnswerFillsEveryField) {
  net::FakeSender fake{Answer(200, "200 OK",
                              R"({"kind":"x","localId":"U1","email":"a@b.c","displayName":"",)"
                              R"("idToken":"T","registered":true,"refreshToken":"R",)"
                              R"("expiresIn":"3600"})")};
  auto answer = SignIn("a@b.c", "pw", kSettings, fake.AsSender());
  ASSERT_TRUE(answer.has_value()) << answer.error().message;
  EXPECT_EQ(answer->LocalID, "U1");
  EXPECT_EQ(answer->Email, "a@b.c");
  EXPECT_EQ(answer->IDToken, "T");
  EXPECT_EQ(answer->RefreshToken, "R");
  EXPECT_EQ(answer->ExpiresIn, "3600");
}

// The first failure holds no key and must come back word for word. The second quotes the key in
// the middle of its text, and only that part may turn into "...", with the "!" after it kept.
TEST(SignInTest, TransportErrorPassesThroughWithoutTheKey) {
  const std::string cause =
      "Post \"https://identity.test/v1/accounts:signInWithPassword\": dial: connection refused";
  net::FakeSender fake{Fail(cause)};
  auto answer = SignIn("a@b.c", "pw", kSettings, fake.AsSender());
  ASSERT_FALSE(answer.has_value());
  EXPECT_EQ(answer.error().message, cause);

  // A cause that quotes the key anyway has it masked.
  net::FakeSender leaky{Fail("Post \"x\": bad key " + kSettings.api_key + "!")};
  answer = SignIn("a@b.c", "pw", kSettings, leaky.AsSender());
  ASSERT_FALSE(answer.has_value());
  EXPECT_EQ(answer.error().message, "Post \"x\": bad key ...!");
}

// The scheme is refused before any connection is made, so the real sender can be used without a
// network. The expected text ends the address before "?key=", which shows that the query is left
// out.
TEST(SignInTest, UnformableAddressSendsNothingAndHidesTheKey) {
  const ServiceSettings settings{"ftp://identity.test", kSettings.api_key, "", std::nullopt,
                                 std::nullopt};
  auto answer =
      SignIn("a@b.c", "pw", settings, net::RealSender(platform::RealSystem()));  // the real client
  ASSERT_FALSE(answer.has_value());
  EXPECT_EQ(answer.error().message,
            "Post \"ftp://identity.test/v1/accounts:signInWithPassword\": unsupported protocol "
            "scheme \"ftp\"");
}

TEST(DecodeAuthResponseTest, ReadingRules) {
  struct Case {
    const char* name;
    const char* body;
    const char* error;  // nullptr: decodes
    const char* local_id;
    const char* id_token;
  } cases[] = {
      {"empty body", "", "EOF", "", ""},
      {"only white space", " \n", "EOF", "", ""},
      {"not JSON", "<html>", "invalid JSON at offset 0: unexpected character '<'", "", ""},
      {"cut short", R"({"localId":"U1")", "unexpected EOF", "", ""},
      {"token of the wrong type", R"({"localId":"U1","idToken":5})",
       R"(cannot read JSON number as string for "idToken")", "", ""},
      {"expiresIn as a number", R"({"expiresIn":3600})",
       R"(cannot read JSON number as string for "expiresIn")", "", ""},
      {"array instead of object", "[]", R"(cannot read JSON array as object for "sign-in answer")",
       "", ""},
      {"no idToken", R"({"localId":"U1"})", nullptr, "U1", ""},
      {"null members", R"({"localId":null,"idToken":null})", nullptr, "", ""},
      {"keys in other letter case", R"({"LOCALID":"U1","IdToken":"T"})", nullptr, "U1", "T"},
      {"later member wins", R"({"localId":"U1","LOCALID":"U2"})", nullptr, "U2", ""},
      {"text after the value", R"({"localId":"U1"} trailing {)", nullptr, "U1", ""},
      {"null body", "null", nullptr, "", ""},
      {"a number too large for a double elsewhere", R"({"localId":"U1","n":[1e400,-1e400]})",
       nullptr, "U1", ""},
  };
  for (const Case& c : cases) {
    auto answer = DecodeAuthResponse(c.body);
    if (c.error != nullptr) {
      ASSERT_FALSE(answer.has_value()) << c.name;
      EXPECT_EQ(answer.error().message, c.error) << c.name;
      continue;
    }
    ASSERT_TRUE(answer.has_value()) << c.name << ": " << answer.error().message;
    EXPECT_EQ(answer->LocalID, c.local_id) << c.name;
    EXPECT_EQ(answer->IDToken, c.id_token) << c.name;
  }
}

}  // namespace
}  // namespace crv::firebase
