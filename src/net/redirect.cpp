#include "net/redirect.h"

#include "base/text.h"
#include "net/url.h"

namespace crv::net {

RedirectTarget ResolveRedirect(std::string_view base, std::string_view location) {
  const auto from = Url::Parse(base);
  if (!from) return {};
  Location resolved = from->Resolve(location);
  const auto to = Url::Parse(resolved.address);
  return {to && from->SameOrigin(*to), std::move(resolved.address), std::move(resolved.shown)};
}

std::string RefusedRedirectCause(const RedirectTarget& target) {
  return "redirect to another host refused: \"" + target.shown + "\"";
}

std::string TooManyRedirectsCause() {
  return "stopped after " + std::to_string(kMaxRedirects) + " redirects";
}

RedirectStep NextStep(const Hop& hop, int status, std::optional<std::string_view> location,
                      int followed, Redirects policy) {
  using Kind = RedirectStep::Kind;
  if (status < 300 || status > 399 || status == 304) return {};
  const std::string_view value = location ? base::Trim(*location) : "";
  if (value.empty()) return {};
  const auto from = Url::Parse(hop.url);
  if (!from) return {};
  const Location target = from->Resolve(value);
  // A Location that cannot be sent to (another scheme, no host, a broken
  // port) is not followed: the 3xx is what the server said.
  const auto to = Url::Parse(target.address);
  if (!to) return {};
  if (followed >= kMaxRedirects) return {Kind::kRefuse, {}, TooManyRedirectsCause()};
  if (policy == Redirects::kSameOrigin && !from->SameOrigin(*to)) {
    return {Kind::kRefuse, {}, RefusedRedirectCause({false, target.address, target.shown})};
  }
  // The body and headers of a request that started encrypted may carry
  // credentials.
  if (from->is_https() && !to->is_https()) {
    return {Kind::kRefuse, {}, "redirect from HTTPS to HTTP refused: \"" + target.shown + "\""};
  }
  Hop next{target.address, hop.method, hop.with_body};
  const bool to_get = status == 303 ? hop.method != "GET" && hop.method != "HEAD"
                                    : (status == 301 || status == 302) && hop.method == "POST";
  if (to_get) {
    next.method = "GET";
    next.with_body = false;
  }
  return {Kind::kFollow, std::move(next), {}};
}

}  // namespace crv::net
