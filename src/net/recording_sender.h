// A Sender for tests only: records what would go on the wire and gives back
// a fixed outcome.
#pragma once

#include <vector>

#include "net/sender.h"

namespace crv::net {

struct RecordingSender {
  Result<HttpResponse> outcome;
  std::vector<HttpRequest> sent;

  Sender AsSender() {
    return [this](const HttpRequest& request) {
      sent.push_back(request);
      return outcome;
    };
  }
};

}  // namespace crv::net
