#include "firebase/sender.h"

#include <string>

namespace crv::firebase {

Result<net::HttpResponse> SendGuarded(const net::Sender& send, const net::HttpRequest& request,
                                      std::string_view secret) {
  auto response = send(request);
  if (response || secret.empty()) return response;
  std::string message = std::move(response.error().message);
  for (size_t at = 0; (at = message.find(secret, at)) != std::string::npos; at += 3) {
    message.replace(at, secret.size(), "...");
  }
  return Fail(std::move(message));
}

}  // namespace crv::firebase
