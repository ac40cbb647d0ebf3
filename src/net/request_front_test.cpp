#include "net/request_front.h"

#include <gtest/gtest.h>

namespace crv::net {
namespace {

HttpRequest Request(std::string method, std::string url, std::vector<Header> headers = {}) {
  HttpRequest request;
  request.method = std::move(method);
  request.url = std::move(url);
  request.headers = std::move(headers);
  return request;
}

TEST(RequestFrontTest, HeadersThatCannotGoOut) {
  struct Case {
    Header header;
    const char* cause;  // null: the request may go
  };
  const Case cases[] = {
      {{"Content-Type", "application/json"}, nullptr},
      {{"X-Empty", ""}, nullptr},
      {{"", "v"}, "invalid header field name \"\""},
      {{"Bad:Name", "v"}, "invalid header field name \"Bad:Name\""},
      {{"Bad\r\nName", "v"}, "invalid header field name \"Bad\r\nName\""},
      {{"X-Split", "a\r\nInjected: 1"}, "invalid header field value for \"X-Split\""},
      {{"X-Split", "a\nb"}, "invalid header field value for \"X-Split\""},
  };
  for (const Case& c : cases) {
    auto checked = CheckRequest(Request("POST", "https://h.example/x", {c.header}));
    if (c.cause == nullptr) {
      ASSERT_TRUE(checked) << c.header.name << ": " << checked.error().message;
      EXPECT_EQ(checked->wire(), "https://h.example/x");
    } else {
      ASSERT_FALSE(checked) << c.header.name;
      EXPECT_EQ(checked.error().message, c.cause) << c.header.name;
    }
  }
}

TEST(RequestFrontTest, FailureWording) {
  struct Case {
    const char* method;
    const char* url;
    const char* cause;
    const char* error;
  };
  const Case cases[] = {
      {"POST", "https://h.example/x", "timeout", "Post \"https://h.example/x\": timeout"},
      {"PUT", "https://h.example/u.json?auth=tok#f", "no answer",
       "Put \"https://h.example/u.json\": no answer"},
      {"put", "https://h.example/x", "timeout", "Put \"https://h.example/x\": timeout"},
      // The query is the credential: a cause that quotes it has it masked.
      {"POST", "https://h.example/x?key=k1", "bad address https://h.example/x?key=k1 (key=k1)",
       "Post \"https://h.example/x\": bad address https://h.example/x?... (...)"},
      // An address that could not be sent has no query to mask.
      {"POST", "ftp://h.example/x?key=k1", "unsupported protocol scheme \"ftp\"",
       "Post \"ftp://h.example/x\": unsupported protocol scheme \"ftp\""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(RequestFailure(Request(c.method, c.url), c.cause).error().message, c.error) << c.url;
  }
}

TEST(RequestFrontTest, MaskSecret) {
  struct Case {
    const char* text;
    const char* secret;
    const char* masked;
  };
  const Case cases[] = {
      {"rejected auth=tok-1 for tok-1", "tok-1", "rejected auth=... for ..."},
      {"nothing to hide", "tok-1", "nothing to hide"},
      {"no secret given", "", "no secret given"},
      // A secret that the mask itself holds is masked once, not forever.
      {"a.b", ".", "a...b"},
      {"x...y", "...", "x...y"},
  };
  for (const Case& c : cases) EXPECT_EQ(MaskSecret(c.text, c.secret), c.masked) << c.text;
}

}  // namespace
}  // namespace crv::net
