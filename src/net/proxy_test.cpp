#include "net/proxy.h"

#include <gtest/gtest.h>

#include <map>

#include "platform/testing/fake_system.h"

namespace crv::net {
namespace {

TEST(ProxyTest, NoProxyMatching) {
  struct Case {
    const char* no_proxy;
    const char* host;
    bool exempt;
  };
  const Case cases[] = {
      {"h.example.com", "h.example.com", true},
      {"H.Example.COM", "h.example.com", true},
      {"example.com", "h.example.com", true},
      {".example.com", "h.example.com", true},
      {"*.example.com", "h.example.com", true},
      {".example.com", "example.com", true},
      {"*.example.com", "example.com", true},
      {"example.com", "notexample.com", false},
      {"xample.com", "h.example.com", false},
      {"h.example.com", "example.com", false},
      {"*", "anything.example", true},
      {" * ", "anything.example", true},
      {"a.example,*", "anything.example", true},
      {"a.example, h.example.com ,b.example", "h.example.com", true},
      {",,h.example.com,,", "h.example.com", true},
      {"a.example h.example.com", "h.example.com", false},  // blanks do not separate
      {"h.example.com:8080", "h.example.com", true},
      {".example.com:443", "h.example.com", true},
      {"127.0.0.1", "127.0.0.1", true},
      {"127.0.0.1:8080", "127.0.0.1", true},
      {"127.0.0.0/8", "127.0.0.1", false},
      {"0.0.1", "127.0.0.1", true},  // names and addresses alike match by their tail
      {"::1", "::1", true},
      {"[::1]", "::1", false},
      {"::1", "127.0.0.1", false},
      {"example.com.", "h.example.com", false},
      {"h.example.com", "h.example.com.", false},
      {".", "h.example.com", false},
      {"*.", "h.example.com", false},
      {"", "h.example.com", false},
      {"h.example.com;", "h.example.com", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ProxyExempts(c.no_proxy, c.host), c.exempt)
        << "NO_PROXY \"" << c.no_proxy << "\", host \"" << c.host << "\"";
  }
}

TEST(ProxyTest, VariablesByScheme) {
  using Variables = std::map<std::string, std::string>;
  struct Case {
    const char* name;
    Variables variables;
    bool is_https;
    std::optional<std::string> proxy;
    std::optional<std::string> no_proxy;
  };
  const Case cases[] = {
      {"nothing set", {}, true, std::nullopt, std::nullopt},
      {"https", {{"HTTPS_PROXY", "s:1"}, {"HTTP_PROXY", "p:1"}}, true, "s:1", std::nullopt},
      {"http", {{"HTTPS_PROXY", "s:1"}, {"HTTP_PROXY", "p:1"}}, false, "p:1", std::nullopt},
      {"never the other scheme's", {{"HTTP_PROXY", "p:1"}}, true, std::nullopt, std::nullopt},
      {"upper case first",
       {{"HTTPS_PROXY", "S:1"}, {"https_proxy", "s:1"}, {"NO_PROXY", "N"}, {"no_proxy", "n"}},
       true,
       "S:1",
       "N"},
      {"lower case alone", {{"http_proxy", "p:1"}, {"no_proxy", "n"}}, false, "p:1", "n"},
      {"empty counts as unset",
       {{"HTTPS_PROXY", ""}, {"https_proxy", "s:1"}, {"NO_PROXY", ""}},
       true,
       "s:1",
       std::nullopt},
  };
  for (const Case& c : cases) {
    platform::FakeSystem system;
    system.variables.insert(c.variables.begin(), c.variables.end());
    const auto environment = ReadProxyEnvironment(c.is_https, system);
    EXPECT_EQ(environment.proxy, c.proxy) << c.name;
    EXPECT_EQ(environment.no_proxy, c.no_proxy) << c.name;
  }
}

TEST(ProxyTest, ProxyAddressParts) {
  struct Case {
    const char* address;
    const char* server;
    const char* user;
    const char* password;
  };
  const Case cases[] = {
      {"proxy.example:3128", "proxy.example:3128", "", ""},
      {"http://proxy.example:3128/", "proxy.example:3128", "", ""},
      {"http://u%40x:p%3Aw@proxy.example:3128", "proxy.example:3128", "u@x", "p:w"},
      {"http://user@proxy.example", "proxy.example", "user", ""},
      {"http://a@b:c@d@proxy.example:1", "proxy.example:1", "a@b", "c@d"},
  };
  for (const Case& c : cases) {
    const ProxyAddress parts = SplitProxyAddress(c.address);
    EXPECT_EQ(parts.server, c.server) << c.address;
    EXPECT_EQ(parts.user, c.user) << c.address;
    EXPECT_EQ(parts.password, c.password) << c.address;
  }
}

TEST(ProxyTest, ProxyForAHost) {
  ProxyEnvironment environment{"http://u:p@proxy.example:3128", ".corp.example"};
  const auto proxy = ProxyFor(environment, "api.example");
  ASSERT_TRUE(proxy);
  EXPECT_EQ(proxy->server, "proxy.example:3128");
  EXPECT_EQ(proxy->user, "u");
  EXPECT_FALSE(ProxyFor(environment, "git.corp.example"));
  EXPECT_FALSE(ProxyFor(ProxyEnvironment{std::nullopt, std::nullopt}, "api.example"));
  EXPECT_TRUE(ProxyFor(ProxyEnvironment{"proxy.example:1", std::nullopt}, "api.example"));
}

}  // namespace
}  // namespace crv::net
