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

}  // namespace
}  // namespace crv::net
