// A Sender for tests: it keeps every request as it was given and gives back
// the outcome it is told to. An answer goes through the real request front
// (net/http_client.h) over a FakeTransport (net/testing/fake_transport.h):
// it is shown to the request's observer in pieces whose cut points a test
// chooses, bounded as the request asks, and handed back only as far as the
// observer took it (not at all when the observer takes the body).
#pragma once

#include <cstddef>
#include <utility>
#include <vector>

#include "base/result.h"
#include "net/http_client.h"
#include "net/sender.h"

namespace crv::net {

class FakeSender {
 public:
  FakeSender() = default;
  explicit FakeSender(Result<HttpResponse> answer) : outcome(std::move(answer)) {}

  // What every request gets: an answer, or the error of a request that got
  // none (then no observer is shown anything).
  Result<HttpResponse> outcome = HttpResponse{};
  // Whether a request's observer is shown the answer. Off, the body is only
  // handed back whole, as by a client that reads it in one go.
  bool show_observer = true;
  // Offsets into the body, ascending, where it is cut into the pieces the
  // observer is shown; empty pieces are shown too. None: one piece.
  std::vector<size_t> cuts;

  // Every request, in the order it came.
  std::vector<HttpRequest> sent;
  // The body bytes the last observer was shown before it ended the
  // transfer, or the whole body when it never did.
  size_t shown = 0;

  // Answers one request.
  Result<HttpResponse> Send(const HttpRequest& request);

  // Sends through this fake, which must outlive the Sender.
  Sender AsSender() {
    return [this](const HttpRequest& request) { return Send(request); };
  }
};

}  // namespace crv::net
