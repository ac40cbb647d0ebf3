#include "net/redirect.h"

#include <cctype>
#include <optional>

#include "base/text.h"
#include "net/request_url.h"

namespace crv::net {
namespace {

// An address or a reference cut into its parts; the fragment is dropped.
struct Parts {
  std::string scheme;  // lower case; empty for a reference without one
  bool has_authority = false;
  std::string authority;  // as written, user information included
  std::string path;
  bool has_query = false;
  std::string query;
};

// The length of a leading "scheme:" without its colon, 0 when there is none.
// Like libcurl: up to 40 letters, digits, "+", "-" or ".".
size_t SchemeLength(std::string_view text) {
  size_t n = 0;
  while (n < text.size() && n < 40 &&
         (std::isalnum(static_cast<unsigned char>(text[n])) != 0 || text[n] == '+' ||
          text[n] == '-' || text[n] == '.')) {
    ++n;
  }
  return n > 0 && n < text.size() && text[n] == ':' ? n : 0;
}

Parts Split(std::string_view text) {
  Parts parts;
  text = text.substr(0, text.find('#'));
  if (const size_t n = SchemeLength(text); n > 0) {
    parts.scheme = base::AsciiLowered(text.substr(0, n));
    text.remove_prefix(n + 1);
    parts.has_authority = true;
  } else if (text.starts_with("//")) {
    parts.has_authority = true;
  }
  if (parts.has_authority) {
    // libcurl takes any number of slashes before the host.
    while (!text.empty() && text.front() == '/') text.remove_prefix(1);
    const size_t end = text.find_first_of("/?");
    parts.authority = std::string(text.substr(0, end));
    text = end == std::string_view::npos ? std::string_view() : text.substr(end);
  }
  const size_t query = text.find('?');
  parts.path = std::string(text.substr(0, query));
  if (query != std::string_view::npos) {
    parts.has_query = true;
    parts.query = std::string(text.substr(query + 1));
  }
  return parts;
}

std::string_view WithoutUserInfo(std::string_view authority) {
  const size_t at = authority.rfind('@');
  return at == std::string_view::npos ? authority : authority.substr(at + 1);
}

struct Origin {
  std::string scheme;
  std::string host;  // lower case
  long port = 0;
  bool operator==(const Origin&) const = default;
};

std::optional<Origin> OriginOf(const Parts& parts) {
  if (parts.scheme != "http" && parts.scheme != "https") return std::nullopt;
  const std::string_view authority = WithoutUserInfo(parts.authority);
  if (authority.empty()) return std::nullopt;
  std::string_view host = authority;
  std::string_view port;
  const size_t colon = authority.rfind(':');
  if (colon != std::string_view::npos &&
      (authority.front() != '[' || authority.find(']') < colon)) {
    host = authority.substr(0, colon);
    port = authority.substr(colon + 1);
  }
  if (host.empty() || port.size() > 5) return std::nullopt;
  Origin origin{parts.scheme, "", parts.scheme == "https" ? 443 : 80};
  origin.host = base::AsciiLowered(host);
  if (!port.empty()) {
    origin.port = 0;
    for (char c : port) {
      if (c < '0' || c > '9') return std::nullopt;
      origin.port = origin.port * 10 + (c - '0');
    }
  }
  return origin;
}

// "/a/b" and "c" give "/a/c" (RFC 3986, 5.2.3).
std::string Merged(std::string_view base_path, std::string_view path) {
  const size_t slash = base_path.rfind('/');
  if (slash == std::string_view::npos) return "/" + std::string(path);
  return std::string(base_path.substr(0, slash + 1)) + std::string(path);
}

// "/a/./b/../c" gives "/a/c" (RFC 3986, 5.2.4).
std::string WithoutDotSegments(std::string in) {
  std::string out;
  auto drop_last_segment = [&out] {
    const size_t slash = out.rfind('/');
    out.erase(slash == std::string::npos ? 0 : slash);
  };
  while (!in.empty()) {
    if (in.starts_with("../")) {
      in.erase(0, 3);
    } else if (in.starts_with("./") || in.starts_with("/./")) {
      in.erase(0, 2);
    } else if (in == "/.") {
      in = "/";
    } else if (in.starts_with("/../")) {
      in.erase(0, 3);
      drop_last_segment();
    } else if (in == "/..") {
      in = "/";
      drop_last_segment();
    } else if (in == "." || in == "..") {
      in.clear();
    } else {
      const size_t end = in.find('/', 1);
      out += in.substr(0, end);
      in.erase(0, end == std::string::npos ? in.size() : end);
    }
  }
  return out;
}

std::string ShownSafely(std::string_view text) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out;
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte <= 0x20 || byte == 0x7f || c == '"' || c == '\\') {
      out += '%';
      out += kDigits[byte >> 4];
      out += kDigits[byte & 0xF];
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace

RedirectTarget ResolveRedirect(std::string_view base, std::string_view location) {
  const Parts from = Split(base);
  Parts to = Split(location);
  if (!to.has_authority) {
    to.authority = from.authority;
    if (to.path.empty()) {
      to.path = from.path;
      if (!to.has_query) {
        to.has_query = from.has_query;
        to.query = from.query;
      }
    } else if (to.path.front() != '/') {
      to.path = Merged(from.path, to.path);
    }
  }
  if (to.scheme.empty()) to.scheme = from.scheme;
  to.path = WithoutDotSegments(std::move(to.path));

  const auto from_origin = OriginOf(from);
  const auto to_origin = OriginOf(to);
  RedirectTarget target;
  target.same_origin = from_origin && to_origin && *from_origin == *to_origin;
  const std::string authority(WithoutUserInfo(to.authority));
  target.url = to.scheme + "://" + authority + (to.path.empty() ? "/" : to.path);
  if (to.has_query) target.url += "?" + to.query;
  target.shown = ShownSafely(to.scheme + "://" + authority + to.path);
  return target;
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
  const RedirectTarget target = ResolveRedirect(hop.url, value);
  // A Location that cannot be sent to (another scheme, no host, a broken
  // port) is not followed: the 3xx is what the server said.
  const auto to = ParseRequestUrl(target.url);
  if (!to) return {};
  if (followed >= kMaxRedirects) return {Kind::kRefuse, {}, TooManyRedirectsCause()};
  if (policy == Redirects::kSameOrigin && !target.same_origin) {
    return {Kind::kRefuse, {}, RefusedRedirectCause(target)};
  }
  // The body and headers of a request that started encrypted may carry
  // credentials.
  const auto from = ParseRequestUrl(hop.url);
  if (from && from->is_https && !to->is_https) {
    return {Kind::kRefuse, {}, "redirect from HTTPS to HTTP refused: \"" + target.shown + "\""};
  }
  Hop next{target.url, hop.method, hop.with_body};
  const bool to_get = status == 303 ? hop.method != "GET" && hop.method != "HEAD"
                                    : (status == 301 || status == 302) && hop.method == "POST";
  if (to_get) {
    next.method = "GET";
    next.with_body = false;
  }
  return {Kind::kFollow, std::move(next), {}};
}

}  // namespace crv::net
