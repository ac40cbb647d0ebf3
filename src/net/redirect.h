// Where a redirect leads: the Location of a 3xx answer read against the
// address that gave it, the way libcurl reads it (a scheme followed by any
// number of slashes, "//" for another host under the same scheme, anything
// else relative), so that a request held to its own origin can refuse a
// redirect before anything is sent elsewhere.
#pragma once

#include <string>
#include <string_view>

namespace crv::net {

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
// trimmed value of its Location header.
RedirectTarget ResolveRedirect(std::string_view base, std::string_view location);

// The cause of the error for a redirect that was not followed:
// `redirect to another host refused: "<shown>"`.
std::string RefusedRedirectCause(const RedirectTarget& target);

}  // namespace crv::net
