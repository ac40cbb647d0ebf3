// Which proxy a request goes through, read from the environment the same way
// by both clients: HTTPS_PROXY for an https address and HTTP_PROXY for an
// http one, NO_PROXY for the hosts that go direct, each in upper case first
// and then in lower case, an empty value counting as unset. A proxy named
// for the other scheme is never used.
//
// The HTTP front chooses the proxy for each hop (ProxyFor) and hands it to
// the transport: libcurl takes the address as written, WinHTTP its parts.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/system.h"

namespace crv::net {

struct ProxyEnvironment {
  std::optional<std::string> proxy;  // as written in the variable
  std::optional<std::string> no_proxy;
};

// The proxy variables for an address of the given scheme, read from
// `system`.
ProxyEnvironment ReadProxyEnvironment(bool is_https, const platform::System& system);

// Whether NO_PROXY exempts `host` (without port or brackets). Entries are
// separated by commas, spaces around them ignored. "*" exempts every host;
// "name", ".name" and "*.name" exempt the name and every name under it,
// without regard to letter case; a port after a name ("name:8080") is
// ignored, so the entry exempts the name on every port. An IPv6 literal is
// written without brackets ("::1") and matches only as a whole.
bool ProxyExempts(std::string_view no_proxy, std::string_view host);

// A proxy address ("http://user:pass@host:port/" or "host:port") as
// written, and in its parts: the server without scheme or path, its host
// and port (80 when none is written), and the percent-decoded credentials
// apart.
struct ProxyAddress {
  std::string address;
  std::string server;
  std::string host;  // without brackets
  int port = 80;
  std::string user;
  std::string password;
};

ProxyAddress SplitProxyAddress(std::string_view address);

// The proxy for a request to `host`: none when no variable names one or
// NO_PROXY exempts the host.
std::optional<ProxyAddress> ProxyFor(const ProxyEnvironment& environment, std::string_view host);

}  // namespace crv::net
