// The one HTTP(S) client of the program: the request front. Every request
// goes through Send, which applies the client defaults: the phase time
// limits (net/time_limits.h), proxies from the environment, at most 10
// redirects (net/redirect.h), verified TLS, and gzip asked for and undone
// only when the request sets no Accept-Encoding of its own. The environment
// is the System that Send is given. A request may narrow this: hold its
// redirects to its own origin, bound its answer, or have a gzip answer undone
// although it announced gzip itself. The front keeps every one of these
// rules; the transport under it (net/transport.h) carries one hop at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "net/time_limits.h"
#include "platform/system.h"

namespace crv::net {

class Transport;

struct Header {
  std::string name;
  std::string value;
};

enum class Redirects {
  kAnyHost,     // followed wherever they lead (never from HTTPS to HTTP)
  kSameOrigin,  // followed only within the same scheme, host and port
};

// Watches an answer as it arrives, for a caller that reads it on the way
// (see HttpRequest::answer_observer).
class AnswerObserver {
 public:
  virtual ~AnswerObserver() = default;
  // The head of the final answer has arrived (of one that is not a
  // followed redirect); the pieces that follow are of its body. Should the
  // transfer start over, this comes again.
  virtual void Head(int status_code) = 0;
  // The next piece of that body, its gzip already undone. False ends the
  // transfer here: Send hands back the answer with the body up to the end
  // of this piece, as if the server had ended it there.
  virtual bool Piece(std::string_view bytes) = 0;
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
  // Shown the answer while it arrives; it must outlive Send. The body is
  // handed back whole all the same, unless the observer takes it (below).
  // None: the answer is only handed back.
  AnswerObserver* answer_observer = nullptr;
  // The observer takes the body: the answer comes back with an empty body,
  // and the client keeps none of it, however large it is. For a caller that
  // reads the answer on the way and keeps only what it needs of it.
  // Without an observer it has no effect.
  bool body_to_observer_only = false;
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
// stopped as soon as the bound is passed, or at once when the announced
// length is beyond it). An announced length is a hint, never a commitment:
// memory for a body that is kept is taken as its bytes arrive. Proxies come
// from `system`'s variables (see net/proxy.h), and so, where the client reads
// them, does the trust store: SSL_CERT_FILE and SSL_CERT_DIR.
Result<HttpResponse> Send(const HttpRequest& request, const platform::System& system);

// Send, each hop carried by `transport` within `limits`.
Result<HttpResponse> Send(const HttpRequest& request, Transport& transport,
                          const platform::System& system,
                          const TimeLimits& limits = RequestTimeLimits());

}  // namespace crv::net
