#include "net/redirect.h"

#include <gtest/gtest.h>

namespace crv::net {
namespace {

TEST(ResolveRedirectTest, Targets) {
  struct Case {
    const char* name;
    const char* base;
    const char* location;
    bool same_origin;
    const char* url;
    const char* shown;
  };
  const char* kBase = "https://id.example:8443/v1/accounts:signIn?key=K";
  const Case cases[] = {
      {"absolute path", kBase, "/moved?key=K", true, "https://id.example:8443/moved?key=K",
       "https://id.example:8443/moved"},
      {"relative path", kBase, "other", true, "https://id.example:8443/v1/other",
       "https://id.example:8443/v1/other"},
      {"dot segments", kBase, "../a/./b/../c", true, "https://id.example:8443/a/c",
       "https://id.example:8443/a/c"},
      {"query only", kBase, "?key=L", true, "https://id.example:8443/v1/accounts:signIn?key=L",
       "https://id.example:8443/v1/accounts:signIn"},
      {"fragment only", kBase, "#top", true, "https://id.example:8443/v1/accounts:signIn?key=K",
       "https://id.example:8443/v1/accounts:signIn"},
      {"same origin written out", kBase, "https://ID.Example:8443/x", true,
       "https://ID.Example:8443/x", "https://ID.Example:8443/x"},
      {"scheme in capitals", kBase, "HTTPS://id.example:8443/x", true, "https://id.example:8443/x",
       "https://id.example:8443/x"},
      {"default port written", "https://id.example/a", "https://id.example:443/b", true,
       "https://id.example:443/b", "https://id.example:443/b"},
      {"default port left out", "http://id.example:80/a", "//id.example/b", true,
       "http://id.example/b", "http://id.example/b"},
      {"port with leading zero", kBase, "https://id.example:08443/x", true,
       "https://id.example:08443/x", "https://id.example:08443/x"},
      {"other host", kBase, "https://evil.example:8443/steal?key=K", false,
       "https://evil.example:8443/steal?key=K", "https://evil.example:8443/steal"},
      {"other port", kBase, "https://id.example:9443/x", false, "https://id.example:9443/x",
       "https://id.example:9443/x"},
      {"default port is another", kBase, "https://id.example/x", false, "https://id.example/x",
       "https://id.example/x"},
      {"other scheme", kBase, "http://id.example:8443/x", false, "http://id.example:8443/x",
       "http://id.example:8443/x"},
      {"scheme-relative to another host", kBase, "//evil.example/x?q", false,
       "https://evil.example/x?q", "https://evil.example/x"},
      {"scheme without slashes", kBase, "https:evil.example/x", false, "https://evil.example/x",
       "https://evil.example/x"},
      {"scheme with three slashes", kBase, "https:///evil.example/x", false,
       "https://evil.example/x", "https://evil.example/x"},
      {"user information hides the host", kBase, "https://id.example:8443@evil.example/x", false,
       "https://evil.example/x", "https://evil.example/x"},
      {"user information not shown", kBase, "https://u:secret@evil.example/x", false,
       "https://evil.example/x", "https://evil.example/x"},
      {"other scheme word", kBase, "ftp://id.example:8443/x", false, "ftp://id.example:8443/x",
       "ftp://id.example:8443/x"},
      {"port that is no number", kBase, "https://id.example:84x3/x", false,
       "https://id.example:84x3/x", "https://id.example:84x3/x"},
      {"empty host", kBase, "https:///", false, "https:///", "https://"},
      {"backslash is no separator", kBase, "https://id.example:8443\\@evil.example/x", false,
       "https://evil.example/x", "https://evil.example/x"},
      {"control characters and quotes shown escaped", kBase, "https://ev\"il\x1b[2J/a b", false,
       "https://ev\"il\x1b[2J/a b", "https://ev%22il%1B[2J/a%20b"},
      {"bracketed address", "https://[::1]:8443/a", "https://[::1]:8443/b", true,
       "https://[::1]:8443/b", "https://[::1]:8443/b"},
      {"bracketed address, other port", "https://[::1]:8443/a", "https://[::1]/b", false,
       "https://[::1]/b", "https://[::1]/b"},
  };
  for (const Case& c : cases) {
    const RedirectTarget target = ResolveRedirect(c.base, c.location);
    EXPECT_EQ(target.same_origin, c.same_origin) << c.name;
    EXPECT_EQ(target.url, c.url) << c.name;
    EXPECT_EQ(target.shown, c.shown) << c.name;
  }
}

TEST(ResolveRedirectTest, RefusalCause) {
  EXPECT_EQ(RefusedRedirectCause(ResolveRedirect("https://a.example/x", "https://b.example/y?k=1")),
            "redirect to another host refused: \"https://b.example/y\"");
}

TEST(NextStepTest, Rules) {
  using Kind = RedirectStep::Kind;
  struct Case {
    const char* name;
    Hop hop;
    int status;
    std::optional<std::string_view> location;
    int followed;
    Redirects policy;
    Kind kind;
    Hop next;           // when followed
    std::string cause;  // when refused
  };
  const Hop post{"https://a.example/x?k=1", "POST", true};
  const Hop put{"https://a.example/x", "PUT", true};
  const Hop plain{"http://a.example/x", "POST", true};
  const auto any = Redirects::kAnyHost;
  const auto own = Redirects::kSameOrigin;
  const Case cases[] = {
      {"success is the answer", post, 200, "/y", 0, any, Kind::kAnswer, {}, ""},
      {"not modified is the answer", post, 304, "/y", 0, any, Kind::kAnswer, {}, ""},
      {"3xx without Location", post, 302, std::nullopt, 0, any, Kind::kAnswer, {}, ""},
      {"3xx with a blank Location", post, 302, "  ", 0, any, Kind::kAnswer, {}, ""},
      {"Location of another scheme", post, 302, "ftp://a.example/y", 0, any, Kind::kAnswer, {}, ""},
      {"Location with a broken port",
       post,
       307,
       "https://a.example:x/y",
       0,
       any,
       Kind::kAnswer,
       {},
       ""},
      {"unparseable Location past the limit",
       post,
       307,
       "ftp://a/",
       10,
       any,
       Kind::kAnswer,
       {},
       ""},
      {"307 keeps method and body",
       post,
       307,
       "/y",
       0,
       any,
       Kind::kFollow,
       {"https://a.example/y", "POST", true},
       ""},
      {"308 keeps method and body",
       put,
       308,
       "/y",
       0,
       any,
       Kind::kFollow,
       {"https://a.example/y", "PUT", true},
       ""},
      {"302 after POST goes on as GET",
       post,
       302,
       "/y",
       0,
       any,
       Kind::kFollow,
       {"https://a.example/y", "GET", false},
       ""},
      {"301 after PUT keeps it",
       put,
       301,
       "/y",
       0,
       any,
       Kind::kFollow,
       {"https://a.example/y", "PUT", true},
       ""},
      {"303 after PUT goes on as GET",
       put,
       303,
       "/y",
       0,
       any,
       Kind::kFollow,
       {"https://a.example/y", "GET", false},
       ""},
      {"303 after HEAD keeps it",
       {"https://a.example/x", "HEAD", false},
       303,
       "/y",
       0,
       any,
       Kind::kFollow,
       {"https://a.example/y", "HEAD", false},
       ""},
      {"another host",
       post,
       307,
       "https://b.example/y",
       0,
       any,
       Kind::kFollow,
       {"https://b.example/y", "POST", true},
       ""},
      {"HTTP to HTTPS",
       plain,
       307,
       "https://a.example/y",
       0,
       any,
       Kind::kFollow,
       {"https://a.example/y", "POST", true},
       ""},
      {"the tenth is followed",
       post,
       307,
       "/y",
       9,
       any,
       Kind::kFollow,
       {"https://a.example/y", "POST", true},
       ""},
      {"the eleventh is not",
       post,
       307,
       "/y",
       10,
       any,
       Kind::kRefuse,
       {},
       "stopped after 10 redirects"},
      {"HTTPS to HTTP",
       post,
       307,
       "http://a.example/y?k=2",
       0,
       any,
       Kind::kRefuse,
       {},
       "redirect from HTTPS to HTTP refused: \"http://a.example/y\""},
      {"held to its origin, same origin",
       post,
       307,
       "/y",
       0,
       own,
       Kind::kFollow,
       {"https://a.example/y", "POST", true},
       ""},
      {"held to its origin, HTTPS to HTTP",
       post,
       307,
       "http://a.example/y",
       0,
       own,
       Kind::kRefuse,
       {},
       "redirect to another host refused: \"http://a.example/y\""},
      {"held to its origin, other host",
       post,
       307,
       "https://b.example/y?k=2",
       0,
       own,
       Kind::kRefuse,
       {},
       "redirect to another host refused: \"https://b.example/y\""},
  };
  for (const Case& c : cases) {
    const RedirectStep step = NextStep(c.hop, c.status, c.location, c.followed, c.policy);
    EXPECT_EQ(step.kind, c.kind) << c.name;
    if (c.kind == Kind::kFollow) {
      EXPECT_EQ(step.next.url, c.next.url) << c.name;
      EXPECT_EQ(step.next.method, c.next.method) << c.name;
      EXPECT_EQ(step.next.with_body, c.next.with_body) << c.name;
    }
    EXPECT_EQ(step.cause, c.cause) << c.name;
  }
}

}  // namespace
}  // namespace crv::net
