/*
 * Sends once and masks the secret only in a failure's message; an answer, or a failure with an
 * empty secret, passes through unchanged.
 */
#include "firebase/sender.h"

#include <string>

#include "net/request_front.h"

namespace crv::firebase {

Result<net::HttpResponse> SendGuarded(const net::Sender& send, const net::HttpRequest& request,
                                      std::string_view secret) {
  auto response = send(request);
  if (response || secret.empty()) return response;
  return Fail(net::MaskSecret(std::move(response.error().message), secret));
}

}  // namespace crv::firebase
