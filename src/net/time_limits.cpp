#include "net/time_limits.h"

namespace crv::net {

using std::chrono::seconds;

const TimeLimits& RequestTimeLimits() {
  // The idle limit is the one libcurl's low-speed rule (less than 1 byte/s
  // for 120 s) applied before the program kept the limit itself.
  static constexpr TimeLimits kLimits{seconds(30), seconds(10), seconds(120)};
  return kLimits;
}

std::string ConnectTimeoutCause(std::string_view host, int port,
                                std::chrono::milliseconds elapsed) {
  return "Failed to connect to " + std::string(host) + " port " + std::to_string(port) + " after " +
         std::to_string(elapsed.count()) + " ms: Timeout was reached";
}

std::string IdleTimeoutCause(std::chrono::milliseconds idle) {
  return "Operation too slow. Less than 1 bytes/sec transferred the last " +
         std::to_string(idle.count() / 1000) + " seconds";
}

}  // namespace crv::net
