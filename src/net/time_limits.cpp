#include "net/time_limits.h"

namespace crv::net {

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
