#include "net/request_front.h"

#include <optional>

#include "base/text.h"

namespace crv::net {
namespace {

std::optional<std::string> HeaderProblem(const HttpRequest& request) {
  for (const Header& header : request.headers) {
    if (header.name.empty() || header.name.find_first_of(":\r\n") != std::string::npos) {
      return "invalid header field name \"" + header.name + "\"";
    }
    if (header.value.find_first_of("\r\n") != std::string::npos) {
      return "invalid header field value for \"" + header.name + "\"";
    }
  }
  return std::nullopt;
}

// "POST" -> "Post".
std::string MethodWord(std::string_view method) {
  std::string word;
  for (size_t i = 0; i < method.size(); ++i) {
    const char c = method[i];
    word += i == 0 ? base::AsciiUpper(c) : base::AsciiLower(c);
  }
  return word;
}

}  // namespace

Result<Url> CheckRequest(const HttpRequest& request) {
  auto url = Url::Parse(request.url);
  if (!url) return url;
  if (auto problem = HeaderProblem(request)) return Fail(*problem);
  return url;
}

std::unexpected<Error> RequestFailure(const HttpRequest& request, std::string cause) {
  // Only an address that could be sent has a query to keep out.
  if (auto url = Url::Parse(request.url)) cause = MaskSecret(std::move(cause), url->query());
  return Fail(MethodWord(request.method) + " \"" + AddressWithoutQuery(request.url) +
              "\": " + cause);
}

std::string MaskSecret(std::string text, std::string_view secret) {
  if (secret.empty()) return text;
  constexpr std::string_view kMask = "...";
  for (size_t at = 0; (at = text.find(secret, at)) != std::string::npos; at += kMask.size()) {
    text.replace(at, secret.size(), kMask);
  }
  return text;
}

}  // namespace crv::net
