#include "net/proxy.h"

#include "base/text.h"
#include "net/url.h"

namespace crv::net {
namespace {

std::optional<std::string> FirstSet(const platform::System& system, const char* upper,
                                    const char* lower) {
  if (auto value = system.GetNonEmptyEnv(upper)) return value;
  return system.GetNonEmptyEnv(lower);
}

std::string PercentDecoded(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && base::IsHexDigit(text[i + 1]) &&
        base::IsHexDigit(text[i + 2])) {
      out += static_cast<char>(base::HexValue(text[i + 1]) * 16 + base::HexValue(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

}  // namespace

ProxyEnvironment ReadProxyEnvironment(bool is_https, const platform::System& system) {
  ProxyEnvironment environment;
  environment.proxy = is_https ? FirstSet(system, "HTTPS_PROXY", "https_proxy")
                               : FirstSet(system, "HTTP_PROXY", "http_proxy");
  environment.no_proxy = FirstSet(system, "NO_PROXY", "no_proxy");
  return environment;
}

bool ProxyExempts(std::string_view no_proxy, std::string_view host) {
  size_t start = 0;
  while (start <= no_proxy.size()) {
    size_t end = no_proxy.find(',', start);
    if (end == std::string_view::npos) end = no_proxy.size();
    std::string_view entry = no_proxy.substr(start, end - start);
    start = end + 1;
    entry = base::Trim(entry, " ");
    if (entry == "*") return true;
    if (entry.starts_with("*.")) entry.remove_prefix(1);
    if (entry.starts_with(".")) entry.remove_prefix(1);
    if (const size_t colon = entry.rfind(':');
        colon != std::string_view::npos && entry.find(':') == colon) {
      entry = entry.substr(0, colon);  // one colon: a port, which does not narrow the match
    }
    if (entry.empty()) continue;
    if (base::EqualsIgnoringCase(host, entry)) return true;
    if (host.size() > entry.size() && host[host.size() - entry.size() - 1] == '.' &&
        base::EqualsIgnoringCase(host.substr(host.size() - entry.size()), entry)) {
      return true;
    }
  }
  return false;
}

ProxyAddress SplitProxyAddress(std::string_view address) {
  ProxyAddress proxy;
  proxy.address = std::string(address);
  if (const size_t scheme = address.find("://"); scheme != std::string_view::npos) {
    address.remove_prefix(scheme + 3);
  }
  if (const size_t slash = address.find('/'); slash != std::string_view::npos) {
    address = address.substr(0, slash);
  }
  if (const size_t at = address.rfind('@'); at != std::string_view::npos) {
    std::string_view credentials = address.substr(0, at);
    address.remove_prefix(at + 1);
    const size_t colon = credentials.find(':');
    proxy.user = PercentDecoded(credentials.substr(0, colon));
    if (colon != std::string_view::npos) {
      proxy.password = PercentDecoded(credentials.substr(colon + 1));
    }
  }
  proxy.server = std::string(address);
  proxy.host = proxy.server;
  if (auto url = Url::Parse("http://" + proxy.server)) {
    proxy.host = url->host();
    proxy.port = url->port();
  }
  return proxy;
}

std::optional<ProxyAddress> ProxyFor(const ProxyEnvironment& environment, std::string_view host) {
  if (!environment.proxy) return std::nullopt;
  if (environment.no_proxy && ProxyExempts(*environment.no_proxy, host)) return std::nullopt;
  return SplitProxyAddress(*environment.proxy);
}

}  // namespace crv::net
