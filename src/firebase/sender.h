// How the identity and registry clients reach the network: through a
// net::Sender, with their credentials kept out of error texts.
#pragma once

#include <cstddef>
#include <string_view>

#include "base/result.h"
#include "net/http_client.h"
#include "net/sender.h"

namespace crv::firebase {

// Both services answer with a few hundred bytes; their requests carry
// credentials, so they also follow redirects only within their own origin.
inline constexpr size_t kAnswerLimit = size_t{1} << 20;

// Sends `request` through `send`. A credential carried by the request (the
// API key, the identity token) never reaches an error text: the client
// already leaves the query out of its messages, and any copy of `secret`
// left in the text is masked as "..." all the same.
Result<net::HttpResponse> SendGuarded(const net::Sender& send, const net::HttpRequest& request,
                                      std::string_view secret);

}  // namespace crv::firebase
