// Redirects, decided by the request front whichever transport carries the
// request: which answers are followed, where to (the Location of a 3xx answer
// read against the address that gave it, see Url::Resolve), with which
// method and body, and which are refused before anything is sent there.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "net/http_client.h"

namespace crv::net {

// The most redirects one request follows.
inline constexpr int kMaxRedirects = 10;

// One request on the wire: where it goes, with which method, and whether
// the caller's body goes with it.
struct Hop {
  std::string url;
  std::string method;
  bool with_body = true;
};

// What becomes of an answer to a hop.
struct RedirectStep {
  enum class Kind {
    kAnswer,  // it is the answer: handed back to the caller
    kFollow,  // a redirect to follow: `next` is the hop to send
    kRefuse,  // the request ends with no answer, for `cause`
  };
  Kind kind = Kind::kAnswer;
  Hop next;
  std::string cause;
};

// The rules, for an answer with status `status` and Location `location`
// (none when it has none) to `hop`, after `followed` redirects, of a request
// whose policy is `policy`:
// - an answer outside 300..399, a 304, and a 3xx without a Location (or a
//   blank one) are answers;
// - past kMaxRedirects the request ends: TooManyRedirectsCause();
// - a Location that does not form a request address (see net/url.h:
//   another scheme than http and https, no host, a broken port) leaves the
//   3xx an answer;
// - for a request held to its origin, one to another origin, and then one
//   from HTTPS to HTTP end the request, nothing sent there;
// - otherwise the redirect is followed: a 303, and a 301 or 302 after a
//   POST, go on as a GET without body (a 303 after a GET or HEAD keeps it);
//   every other status keeps the method and the body.
RedirectStep NextStep(const Hop& hop, int status, std::optional<std::string_view> location,
                      int followed, Redirects policy);

// "stopped after 10 redirects".
std::string TooManyRedirectsCause();

struct RedirectTarget {
  // Same scheme, host (letter case aside) and port (a missing port counts as
  // the scheme's default) as the base. Anything unclear counts as another.
  bool same_origin = false;
  // The absolute address to ask next: scheme://authority/path?query, the
  // fragment dropped.
  std::string url;
  // The address for messages: without user information, query or fragment,
  // control characters, blanks and quotes percent-encoded.
  std::string shown;
};

// `base` is the absolute http(s) address that answered; `location` the
// trimmed value of its Location header. A base that is no request address
// resolves to nothing (an empty target of no origin).
RedirectTarget ResolveRedirect(std::string_view base, std::string_view location);

// The cause of the error for a redirect that a request held to its origin
// does not follow: `redirect to another host refused: "<shown>"`.
std::string RefusedRedirectCause(const RedirectTarget& target);

}  // namespace crv::net
