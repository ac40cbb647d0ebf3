/*
 * Pins the request time limits and the exact words of two timeout causes, so that a changed value
 * or wording fails here.
 */
#include "net/time_limits.h"

#include <gtest/gtest.h>

namespace crv::net {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

// The program's own limits.
TEST(TimeLimitsTest, EachPhaseHasItsNamedLimit) {
  const TimeLimits& limits = RequestTimeLimits();
  EXPECT_EQ(limits.connect, seconds(30));
  EXPECT_EQ(limits.handshake, seconds(10));
  EXPECT_EQ(limits.idle, seconds(120));
}

TEST(TimeLimitsTest, Causes) {
  // The cause gives the time that really passed, in milliseconds, not the 30 second limit.
  EXPECT_EQ(ConnectTimeoutCause("api.example", 443, milliseconds(30001)),
            "Failed to connect to api.example port 443 after 30001 ms: Timeout was reached");
  EXPECT_EQ(IdleTimeoutCause(seconds(120)),
            "Operation too slow. Less than 1 bytes/sec transferred the last 120 seconds");
}

}  // namespace
}  // namespace crv::net
