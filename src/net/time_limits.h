// How long each phase of a request may take, handed by the request front to
// the transport that keeps them, and the causes a request that passed one is
// failed with.
//
// A request goes through three phases: setting up the connection (name
// lookup, TCP connection, and through a proxy its tunnel), the TLS handshake,
// and the exchange once the connection stands (the request and its body
// going out, the answer coming back). Set-up and handshake together are
// bounded by `connect`, the handshake alone also by `handshake`; the exchange
// has no overall bound, since a large upload or answer may take long, but is
// given up once less than a byte a second has moved for `idle`. Each redirect
// followed is a new request with phases of its own. An answer whose head had
// arrived is not failed when its body stalls: it counts as far as it came.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

namespace crv::net {

struct TimeLimits {
  std::chrono::milliseconds connect;
  std::chrono::milliseconds handshake;
  std::chrono::milliseconds idle;  // whole seconds
};

// The program's limits, which the request front hands down unless it is
// given others (a test's): connection set-up 30 s, handshake 10 s, idle
// 120 s.
const TimeLimits& RequestTimeLimits();

enum class Phase {
  kConnect,
  kHandshake,
  kExchange,
};

// The causes of the error of a request whose phase ran out of time, as
// libcurl words them for the set-up and the exchange, so that every
// system's client says the same.
inline constexpr std::string_view kHandshakeTimeoutCause = "TLS handshake timeout";

// "Failed to connect to <host> port <port> after <elapsed> ms: Timeout was
// reached", where host and port are the server's, or the proxy's when one
// is used.
std::string ConnectTimeoutCause(std::string_view host, int port, std::chrono::milliseconds elapsed);

// "Operation too slow. Less than 1 bytes/sec transferred the last <idle
// in seconds> seconds".
std::string IdleTimeoutCause(std::chrono::milliseconds idle);

}  // namespace crv::net
