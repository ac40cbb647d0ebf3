// What a request meets on either side of the wire, the same whichever
// transport carries it: before anything is sent, its address is read and
// its headers checked; when no answer comes back, the failure is worded
// `<Method> "<address>": <cause>`, with the address's query (which may carry
// a credential) kept out of the text.
#pragma once

#include <string>
#include <string_view>

#include "base/result.h"
#include "net/http_client.h"
#include "net/url.h"

namespace crv::net {

// The address to send `request` to, or the cause that keeps it from going
// out: an address that cannot form a request, or a header that cannot be
// sent (an empty name, a colon or line break in a name, a line break in a
// value). Nothing is sent either way.
Result<Url> CheckRequest(const HttpRequest& request);

// Send's error for `request`: `Post "<address without query>": <cause>`
// ("Put" for PUT), any copy of the address's query in `cause` masked.
std::unexpected<Error> RequestFailure(const HttpRequest& request, std::string cause);

// `text` with every copy of `secret` replaced by "..."; an empty secret
// masks nothing.
std::string MaskSecret(std::string text, std::string_view secret);

}  // namespace crv::net
