// The limits of RequestTimeLimits (net/time_limits.h). Built into each
// executable rather than into the library, so that one library serves the
// program and its test-only twin, which is built with CRV_SHORT_TIME_LIMITS
// (see tests/CMakeLists.txt).
#include "net/time_limits.h"

namespace crv::net {

using std::chrono::seconds;

const TimeLimits& RequestTimeLimits() {
#ifdef CRV_SHORT_TIME_LIMITS
  // Long enough for a TLS handshake on loopback under Wine on a busy
  // machine, short enough that a table of stalled servers takes seconds.
  static constexpr TimeLimits kLimits{seconds(3), seconds(2), seconds(3)};
#else
  // The idle limit is the one libcurl's low-speed rule (less than 1 byte/s
  // for 120 s) applied before the program kept the limit itself.
  static constexpr TimeLimits kLimits{seconds(30), seconds(10), seconds(120)};
#endif
  return kLimits;
}

}  // namespace crv::net
