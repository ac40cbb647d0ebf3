// The one HTTP(S) client of the program. Every request goes through Send,
// which applies the client defaults: 30 s connection set-up with TCP
// keep-alive, a bounded TLS handshake, HTTP/2 where offered, proxies from the
// environment, at most 10 redirects, verified TLS, and gzip asked for and
// undone only when the request sets no Accept-Encoding of its own.
#pragma once

#include <string>
#include <vector>

#include "base/result.h"

namespace crv::net {

struct Header {
  std::string name;
  std::string value;
};

struct HttpRequest {
  std::string method;  // "POST" or "PUT"
  std::string url;
  std::vector<Header> headers;
  std::string body;
};

struct HttpResponse {
  int status_code = 0;
  std::string status;  // "404 Not Found"
  std::string body;
};

// Sends one request and waits for the whole answer. When no answer arrives,
// the error reads `Post "<url without its query>": <cause>` ("Put" for PUT);
// a URL that cannot be formed is reported the same way and nothing is sent.
Result<HttpResponse> Send(const HttpRequest& request);

}  // namespace crv::net
