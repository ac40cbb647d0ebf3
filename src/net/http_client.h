// The one HTTP(S) client of the program. Every request goes through Send,
// which applies the client defaults: 30 s connection set-up with TCP
// keep-alive, a bounded TLS handshake, HTTP/2 where offered, proxies from the
// environment, at most 10 redirects, verified TLS, and gzip asked for and
// undone only when the request sets no Accept-Encoding of its own. A request
// may narrow this: hold its redirects to its own origin, bound its answer,
// or have a gzip answer undone although it announced gzip itself.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"

namespace crv::net {

struct Header {
  std::string name;
  std::string value;
};

enum class Redirects {
  kAnyHost,     // followed wherever they lead (never from HTTPS to HTTP)
  kSameOrigin,  // followed only within the same scheme, host and port
};

struct HttpRequest {
  std::string method;  // "POST" or "PUT"
  std::string url;
  std::vector<Header> headers;
  std::string body;
  // Told how far the body has gone out (bytes sent, body size) now and then
  // while it is sent, on the thread that called Send; a body sent again
  // after a redirect counts from 0 again. Not called for an empty body.
  std::function<void(uint64_t sent, uint64_t total)> upload_progress = nullptr;
  Redirects redirects = Redirects::kAnyHost;
  // The largest answer body taken, counted after any decoding; a larger one
  // is not an answer (see Send). None: no bound.
  std::optional<size_t> max_body_size;
  // Undo a gzip answer even though the caller's own Accept-Encoding went
  // out, unchanged; without it such an answer is handed back as it came.
  bool decode_gzip = false;
};

struct HttpResponse {
  int status_code = 0;
  std::string status;  // "404 Not Found"
  std::string body;
};

// Sends one request and waits for the whole answer. When no answer arrives,
// the error reads `Post "<url without its query>": <cause>` ("Put" for PUT);
// a URL that cannot be formed is reported the same way and nothing is sent.
// So is a redirect that the request's policy refuses (`redirect to another
// host refused: "<target without query>"`, nothing sent there) and an answer
// body beyond max_body_size (`answer larger than 1 MiB refused`, the transfer
// stopped as soon as the bound is passed).
Result<HttpResponse> Send(const HttpRequest& request);

}  // namespace crv::net
