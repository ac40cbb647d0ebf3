// The HTTP client as a value: code that makes requests takes a Sender, so
// that the program hands it Send and a test hands it a fake (see
// net/testing/fake_sender.h).
#pragma once

#include <functional>

#include "base/result.h"
#include "net/http_client.h"

namespace crv::net {

using Sender = std::function<Result<HttpResponse>(const HttpRequest&)>;

// Send with the variables of `system`, which must outlive the sender.
inline Sender RealSender(const platform::System& system) {
  return [&system](const HttpRequest& request) { return Send(request, system); };
}

}  // namespace crv::net
