// The address type: the first input line read as a request address, every
// other line as a Location of an answer to it. A resolved address keeps the
// origin unless the Location names another, never carries user
// information, and is shown without its query.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_check.h"
#include "net/url.h"

namespace crv::fuzz {
namespace {

// Whether `location` names a scheme or a host of its own: "scheme:" before
// any "/", "?" or "#", or a leading "//".
bool NamesAnOrigin(std::string_view location) {
  const std::string_view head = location.substr(0, location.find_first_of("/?#"));
  return head.find(':') != std::string_view::npos || location.starts_with("//");
}

std::string_view AuthorityOf(std::string_view address) {
  const size_t start = address.find("://");
  if (start == std::string_view::npos) return {};
  const std::string_view rest = address.substr(start + 3);
  return rest.substr(0, rest.find_first_of("/?"));
}

void CheckParsed(const net::Url& url) {
  const Result<net::Url> again = net::Url::Parse(url.wire());
  Check(again.has_value(), "the wire form is a valid address");
  Check(again->wire() == url.wire() && again->host() == url.host() && again->port() == url.port() &&
            again->is_https() == url.is_https(),
        "reading the wire form changes nothing");
  Check(url.SameOrigin(*again), "an address is of its own origin");
  Check(url.port() >= 1 && url.port() <= 65535, "a port in range");
  Check(url.target().starts_with("/"), "a target begins with a slash");
}

void CheckLocation(const net::Url& base, std::string_view location) {
  const net::Location resolved = base.Resolve(location);
  Check(AuthorityOf(resolved.address).find('@') == std::string_view::npos,
        "no user information in the resolved address");
  Check(resolved.shown.find_first_of("?#") == std::string::npos,
        "the address is shown without query or fragment");
  const Result<net::Url> to = net::Url::Parse(resolved.address);
  if (!to) return;
  CheckParsed(*to);
  if (!NamesAnOrigin(location)) Check(base.SameOrigin(*to), "a relative Location keeps the origin");
}

}  // namespace
}  // namespace crv::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::vector<std::string> lines = crv::fuzz::SplitLines(input);
  const crv::Result<crv::net::Url> base = crv::net::Url::Parse(lines[0]);
  if (!base) {
    crv::fuzz::Check(!base.error().message.empty(), "a refusal says why");
    return 0;
  }
  crv::fuzz::CheckParsed(*base);
  for (size_t i = 1; i < lines.size(); ++i) crv::fuzz::CheckLocation(*base, lines[i]);
  return 0;
}
