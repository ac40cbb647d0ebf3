// A Transport for tests: it keeps every hop as it would go on the wire and
// answers each with the next of the answers it is given, its body in pieces
// whose cut points a test chooses, so that the front's rules (redirects,
// bounds, gzip, the observer) run as they do over a real transport.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "net/transport.h"

namespace crv::net {

struct FakeHop {
  HopHead head;
  std::string body;
  // Offsets into the body, ascending, where it is cut into the pieces
  // handed over; empty pieces are handed over too. None: one piece.
  std::vector<size_t> cuts;
  // How far the upload went, told before the head.
  std::vector<std::pair<uint64_t, uint64_t>> uploaded;
  // The hop fails with this cause: before the head when `head_arrives` is
  // false, else once the whole body is handed over.
  std::optional<std::string> error;
  bool head_arrives = true;
};

// A hop as the transport got it.
struct CarriedHop {
  std::string url;  // the wire form
  std::string method;
  std::vector<Header> headers;
  bool with_body = true;
  std::string body;
  std::optional<std::string> proxy;  // the address as written
  TimeLimits limits;
};

class FakeTransport : public Transport {
 public:
  FakeTransport() = default;
  explicit FakeTransport(std::vector<FakeHop> hops) : answers(std::move(hops)) {}

  // One per hop, in order; the last answers every hop beyond.
  std::vector<FakeHop> answers;
  std::vector<CarriedHop> carried;
  // The body bytes the last hop handed over before the receiver ended it,
  // or its whole body when it never did.
  size_t shown = 0;

  Result<void> Carry(const HopRequest& hop, HopReceiver& receiver) override;
};

}  // namespace crv::net
