/*
 * Checks which addresses Url::Parse takes, how it cuts and escapes them, and which of them share
 * an origin. Refusals are compared by their full message, since users read those words.
 */
#include "net/url.h"

#include <gtest/gtest.h>

namespace crv::net {
namespace {

TEST(UrlTest, Parts) {
  struct Case {
    const char* text;
    const char* scheme;
    const char* host;
    int port;
    const char* target;
    const char* wire;
  };
  // The rows cover a dropped fragment, an upper-case scheme, a query right after the host, an IPv6
  // host with a blank in its path, and a port with leading zeros, which port() gives as a number
  // and wire() keeps as written.
  const Case cases[] = {
      {"https://h.example/a?b=1#f", "https", "h.example", 443, "/a?b=1", "https://h.example/a?b=1"},
      {"HTTP://h.example", "http", "h.example", 80, "/", "http://h.example/"},
      {"http://h.example:8080?q", "http", "h.example", 8080, "/?q", "http://h.example:8080/?q"},
      {"https://[::1]:8443/a b", "https", "::1", 8443, "/a%20b", "https://[::1]:8443/a%20b"},
      {"https://h.example:00443/", "https", "h.example", 443, "/", "https://h.example:00443/"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto url = Url::Parse(c.text);
    ASSERT_TRUE(url) << url.error().message;
    EXPECT_EQ(url->scheme(), c.scheme);
    EXPECT_EQ(url->host(), c.host);
    EXPECT_EQ(url->port(), c.port);
    EXPECT_EQ(url->target(), c.target);
    EXPECT_EQ(url->wire(), c.wire);
  }
}

TEST(UrlTest, PortsAreCheckedNumbers) {
  // "0", "65536" and "-1" fail the range check, "123456" the length check; the empty one leaves a
  // bare colon.
  for (const char* port : {"0", "65536", "+1", "-1", "1x", "123456", " 1", ""}) {
    SCOPED_TRACE(port);
    auto url = Url::Parse(std::string("https://h.example:") + port + "/");
    ASSERT_FALSE(url);
    EXPECT_EQ(url.error().message, std::string("invalid port \":") + port + "\" after host");
  }
  EXPECT_EQ(Url::Parse("https://h.example:65535/")->port(), 65535);
}

TEST(UrlTest, UserInformationIsNoHost) {
  auto url = Url::Parse("https://user@h.example/");
  ASSERT_FALSE(url);
  EXPECT_EQ(url.error().message, "invalid character \"@\" in host name");
}

TEST(UrlTest, OriginIgnoresLetterCaseAndAWrittenDefaultPort) {
  const auto a = Url::Parse("https://H.Example/x");
  EXPECT_TRUE(a->SameOrigin(*Url::Parse("https://h.example:443/y")));
  // Host and port match here, so the scheme alone makes the difference.
  EXPECT_FALSE(a->SameOrigin(*Url::Parse("http://h.example:443/y")));
  EXPECT_FALSE(a->SameOrigin(*Url::Parse("https://h.example:8443/y")));
}

}  // namespace
}  // namespace crv::net
