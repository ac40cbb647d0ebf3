/*
 * Turns address text into a checked Url and reads redirect targets against one. Parse works
 * through control characters, scheme, authority, path and query in that order, ends at the first
 * failure with its cause, and keeps the raw path and query beside the escaped ones. target and
 * wire are built from the escaped parts, Resolve from the raw ones. Resolve only cuts and joins
 * text, so its result has passed none of Parse's checks and has to go through Parse to become a
 * Url.
 */
#include "net/url.h"

#include <cctype>
#include <charconv>
#include <optional>

#include "base/text.h"

namespace crv::net {
namespace {

// The cast matters because isalnum is undefined for a negative char, which a byte of 0x80 or more
// is where char is signed.
bool IsUnreserved(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '-' || c == '.' || c == '_' ||
         c == '~';
}

bool IsSubDelim(char c) {
  return std::string_view("!$&'()*+,;=").find(c) != std::string_view::npos;
}

// A byte that may stand in a path as it is (RFC 3986 pchar and "/").
bool PathKeeps(char c) {
  return IsUnreserved(c) || IsSubDelim(c) || c == ':' || c == '@' || c == '/';
}

// "%" passes unchecked here, unlike in EscapePath, so escapes already in a query are not escaped
// twice: "a%20b c" becomes "a%20b%20c".
bool QueryKeeps(char c) { return PathKeeps(c) || c == '?' || c == '%'; }

constexpr char kHexDigits[] = "0123456789ABCDEF";

void AppendEscaped(std::string& out, unsigned char c) {
  out += '%';
  out += kHexDigits[c >> 4];
  out += kHexDigits[c & 0xF];
}

std::string Quoted(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

// Escapes already in the path pass through as they are, but a "%" without two hex digits after it
// fails the whole path: "/a%2" fails and quotes "%2".
Result<std::string> EscapePath(std::string_view path) {
  std::string out;
  out.reserve(path.size());
  for (size_t i = 0; i < path.size(); ++i) {
    const char c = path[i];
    if (c == '%') {
      if (i + 2 >= path.size() || !base::IsHexDigit(path[i + 1]) ||
          !base::IsHexDigit(path[i + 2])) {
        return Fail("invalid URL escape " + Quoted(path.substr(i, 3)));
      }
      out += c;
    } else if (PathKeeps(c)) {
      out += c;
    } else {
      AppendEscaped(out, static_cast<unsigned char>(c));
    }
  }
  return out;
}

std::string EscapeQuery(std::string_view query) {
  std::string out;
  out.reserve(query.size());
  for (char c : query) {
    if (QueryKeeps(c)) {
      out += c;
    } else {
      AppendEscaped(out, static_cast<unsigned char>(c));
    }
  }
  return out;
}

bool IsHostByte(char c) {
  return IsUnreserved(c) || static_cast<unsigned char>(c) >= 0x80;  // names beyond ASCII
}

// A port as written after its colon: 1 to 65535 in at most five digits.
std::optional<int> PortNumber(std::string_view digits) {
  // Five digits cannot overflow the int. Leading zeros count among them: "00443" is 443, "000443"
  // is refused.
  if (digits.empty() || digits.size() > 5) return std::nullopt;
  int port = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), port);
  // from_chars stops at the first byte that is not a digit, so "1x" leaves end short. It does read
  // a minus sign, which leaves "-1" to the range check.
  if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  if (port < 1 || port > 65535) return std::nullopt;
  return port;
}

struct HostAndPort {
  std::string host;
  std::optional<int> port;
};

// Checks host[:port].
Result<HostAndPort> CheckAuthority(std::string_view authority) {
  if (authority.empty()) return Fail("no Host in request URL");
  std::string_view host = authority;
  // Keeps its colon, so that an empty view means no port, while ":" alone is a port without digits
  // and fails.
  std::string_view port;
  if (authority.front() == '[') {
    const size_t close = authority.find(']');
    if (close == std::string_view::npos) return Fail("missing ']' in host");
    host = authority.substr(1, close - 1);
    for (char c : host) {
      if (!base::IsHexDigit(c) && c != ':' && c != '.') {
        return Fail("invalid character " + Quoted(std::string(1, c)) + " in host name");
      }
    }
    std::string_view rest = authority.substr(close + 1);
    if (!rest.empty()) {
      if (rest.front() != ':') return Fail("invalid port " + Quoted(rest) + " after host");
      port = rest;
    }
  } else {
    // The last colon is taken, so "a:b:80" leaves the host "a:b", whose colon is then refused: an
    // IPv6 address needs its brackets.
    const size_t colon = authority.rfind(':');
    if (colon != std::string_view::npos) {
      host = authority.substr(0, colon);
      port = authority.substr(colon);
    }
    for (char c : host) {
      if (!IsHostByte(c)) {
        return Fail("invalid character " + Quoted(std::string(1, c)) + " in host name");
      }
    }
  }
  if (host.empty()) return Fail("no Host in request URL");
  HostAndPort parts{std::string(host), std::nullopt};
  if (!port.empty()) {
    parts.port = PortNumber(port.substr(1));
    if (!parts.port) return Fail("invalid port " + Quoted(port) + " after host");
  }
  return parts;
}

// An address or a reference cut into its parts; the fragment is dropped.
struct Reference {
  std::string scheme;  // lower case; empty for a reference without one
  bool has_authority = false;
  std::string authority;  // as written, user information included
  std::string path;
  // Tells an empty query ("/a?") from none ("/a"); Resolve takes over the base's query only when
  // there is none.
  bool has_query = false;
  std::string query;
};

// The length of a leading "scheme:" without its colon, 0 when there is none:
// up to 40 letters, digits, "+", "-" or ".".
size_t SchemeLength(std::string_view text) {
  size_t n = 0;
  while (n < text.size() && n < 40 &&
         (std::isalnum(static_cast<unsigned char>(text[n])) != 0 || text[n] == '+' ||
          text[n] == '-' || text[n] == '.')) {
    ++n;
  }
  return n > 0 && n < text.size() && text[n] == ':' ? n : 0;
}

Reference Split(std::string_view text) {
  Reference parts;
  text = text.substr(0, text.find('#'));
  if (const size_t n = SchemeLength(text); n > 0) {
    parts.scheme = base::AsciiLowered(text.substr(0, n));
    text.remove_prefix(n + 1);
    // A scheme brings an authority even with one slash or none after it: "https:/h.example/x"
    // names the host h.example.
    parts.has_authority = true;
  } else if (text.starts_with("//")) {
    parts.has_authority = true;
  }
  if (parts.has_authority) {
    // Any number of slashes may stand before the host.
    while (!text.empty() && text.front() == '/') text.remove_prefix(1);
    const size_t end = text.find_first_of("/?");
    parts.authority = std::string(text.substr(0, end));
    // What is left is empty or starts with "/" or "?", so a path after an authority is never a
    // relative one.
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

// "/a/b" and "c" give "/a/c" (RFC 3986, 5.2.3).
std::string Merged(std::string_view base_path, std::string_view path) {
  const size_t slash = base_path.rfind('/');
  if (slash == std::string_view::npos) return "/" + std::string(path);
  return std::string(base_path.substr(0, slash + 1)) + std::string(path);
}

// "/a/./b/../c" gives "/a/c" (RFC 3986, 5.2.4).
std::string WithoutDotSegments(std::string in) {
  std::string out;
  // With no segment left to drop, out stays empty, so ".." cannot climb above the root: "/../a"
  // gives "/a".
  auto drop_last_segment = [&out] {
    const size_t slash = out.rfind('/');
    out.erase(slash == std::string::npos ? 0 : slash);
  };
  // Each pass moves one segment to out or resolves a dot segment. For "/a/./b/../c" out grows to
  // "/a" and "/a/b", falls back to "/a" and ends as "/a/c".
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
      // The search starts at 1 to pass over the segment's own leading slash; from 0 it would find
      // that slash, move nothing and loop forever.
      const size_t end = in.find('/', 1);
      out += in.substr(0, end);
      in.erase(0, end == std::string::npos ? in.size() : end);
    }
  }
  return out;
}

std::string ShownSafely(std::string_view text) {
  std::string out;
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte <= 0x20 || byte == 0x7f || c == '"' || c == '\\') {
      AppendEscaped(out, byte);
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace

Result<Url> Url::Parse(std::string_view text) {
  // Checked first and over the whole text, fragment included: the causes below quote parts of it,
  // and Quoted leaves control characters as they are.
  for (char c : text) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
      return Fail("invalid control character in URL");
    }
  }
  // A fragment is for the reader of the answer, never sent.
  text = text.substr(0, text.find('#'));

  const size_t scheme_end = text.find("://");
  const std::string scheme =
      base::AsciiLowered(text.substr(0, scheme_end == std::string_view::npos ? 0 : scheme_end));
  if (scheme != "http" && scheme != "https") {
    return Fail("unsupported protocol scheme " + Quoted(scheme));
  }
  // Text without "://" gave an empty scheme and was refused above, so scheme_end is a real
  // position here.
  std::string_view rest = text.substr(scheme_end + 3);

  const size_t authority_end = rest.find_first_of("/?");
  const std::string_view authority = rest.substr(0, authority_end);
  auto host = CheckAuthority(authority);
  if (!host) return std::unexpected(host.error());
  rest = authority_end == std::string_view::npos ? std::string_view() : rest.substr(authority_end);

  Url url;
  url.is_https_ = scheme == "https";
  url.scheme_ = scheme;
  url.host_ = std::move(host->host);
  url.port_ = host->port.value_or(url.is_https_ ? 443 : 80);
  url.authority_ = std::string(authority);
  const size_t query_start = rest.find('?');
  url.raw_path_ = std::string(rest.substr(0, query_start));
  auto path = EscapePath(url.raw_path_);
  if (!path) return std::unexpected(path.error());
  url.path_ = path->empty() ? "/" : std::move(*path);
  if (query_start != std::string_view::npos) {
    url.has_query_ = true;
    url.query_ = std::string(rest.substr(query_start + 1));
    url.escaped_query_ = EscapeQuery(url.query_);
  }
  return url;
}

std::string Url::target() const { return has_query_ ? path_ + "?" + escaped_query_ : path_; }

std::string Url::wire() const { return scheme_ + "://" + authority_ + target(); }

bool Url::SameOrigin(const Url& other) const {
  return scheme_ == other.scheme_ && base::EqualsIgnoringCase(host_, other.host_) &&
         port_ == other.port_;
}

Location Url::Resolve(std::string_view location) const {
  Reference to = Split(location);
  if (!to.has_authority) {
    to.authority = authority_;
    // An empty location gives this address again with its query; "?x" keeps the path and replaces
    // the query.
    if (to.path.empty()) {
      to.path = raw_path_;
      if (!to.has_query) {
        to.has_query = has_query_;
        to.query = query_;
      }
    } else if (to.path.front() != '/') {
      to.path = Merged(raw_path_, to.path);
    }
  }
  if (to.scheme.empty()) to.scheme = scheme_;
  // Has to follow the merge, since ".." needs the base's segments to climb: "/a/b/x" and "../c"
  // merge to "/a/b/../c", which gives "/a/c".
  to.path = WithoutDotSegments(std::move(to.path));

  const std::string authority(WithoutUserInfo(to.authority));
  Location resolved;
  resolved.address = to.scheme + "://" + authority + (to.path.empty() ? "/" : to.path);
  if (to.has_query) resolved.address += "?" + to.query;
  resolved.shown = ShownSafely(to.scheme + "://" + authority + to.path);
  return resolved;
}

std::string AddressWithoutQuery(std::string_view text) {
  return std::string(text.substr(0, text.find_first_of("?#")));
}

}  // namespace crv::net
