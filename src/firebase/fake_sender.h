// A Sender for tests: records what would go on the wire and gives back a
// fixed outcome.
#pragma once

#include <vector>

#include "firebase/sender.h"

namespace crv::firebase {

struct FakeSender {
  Result<net::HttpResponse> outcome;
  std::vector<net::HttpRequest> sent;

  Sender AsSender() {
    return [this](const net::HttpRequest& request) {
      sent.push_back(request);
      return outcome;
    };
  }
};

}  // namespace crv::firebase
