#include "net/request_url.h"

#include <algorithm>
#include <cctype>

#include "base/text.h"

namespace crv::net {
namespace {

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

bool QueryKeeps(char c) { return PathKeeps(c) || c == '?' || c == '%'; }

void AppendEscaped(std::string& out, unsigned char c) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  out += '%';
  out += kDigits[c >> 4];
  out += kDigits[c & 0xF];
}

std::string Quoted(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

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

// Checks host[:port] and returns the host alone.
Result<std::string> CheckAuthority(std::string_view authority) {
  if (authority.empty()) return Fail("no Host in request URL");
  std::string_view host = authority;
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
  if (!port.empty()) {
    const std::string_view digits = port.substr(1);
    const bool numeric =
        !digits.empty() && digits.size() <= 5 &&
        std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; });
    if (!numeric || std::stoi(std::string(digits)) > 65535 || std::stoi(std::string(digits)) == 0) {
      return Fail("invalid port " + Quoted(port) + " after host");
    }
  }
  return std::string(host);
}

}  // namespace

Result<RequestUrl> ParseRequestUrl(std::string_view text) {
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
  std::string_view rest = text.substr(scheme_end + 3);

  const size_t authority_end = rest.find_first_of("/?");
  const std::string_view authority = rest.substr(0, authority_end);
  auto host = CheckAuthority(authority);
  if (!host) return std::unexpected(host.error());
  rest = authority_end == std::string_view::npos ? std::string_view() : rest.substr(authority_end);

  RequestUrl url;
  url.is_https = scheme == "https";
  url.host = *host;
  const size_t query_start = rest.find('?');
  auto path = EscapePath(rest.substr(0, query_start));
  if (!path) return std::unexpected(path.error());
  url.wire.append(scheme).append("://").append(authority).append(path->empty() ? "/" : *path);
  if (query_start != std::string_view::npos) {
    url.has_query = true;
    url.query = std::string(rest.substr(query_start + 1));
    url.wire.append("?").append(EscapeQuery(url.query));
  }
  return url;
}

std::string AddressWithoutQuery(std::string_view text) {
  return std::string(text.substr(0, text.find_first_of("?#")));
}

}  // namespace crv::net
