/*
 * Checks the text functions against fixed strings, then plays a whole push in fake time and
 * compares what the fake system logged. In the second test a reading of the steady clock moves the
 * time on by a set step, so the number and order of the calls decide what is drawn. No real time
 * is waited for, so the expected log is exact.
 */
#include "cmd/push_progress.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "platform/testing/fake_system.h"

namespace crv::cmd {
namespace {

// Amounts are cut, not rounded: 2^20 - 1 bytes are 1023.999 KiB and read 1023.9, where rounding
// would give 1024.0. TiB is the largest unit, so UINT64_MAX ends just short of 16777216 TiB.
TEST(PushProgressTest, Texts) {
  struct Case {
    std::string text;
    std::string expected;
  } cases[] = {
      {ByteCountText(0), "0 B"},
      {ByteCountText(1023), "1023 B"},
      {ByteCountText(1024), "1.0 KiB"},
      {ByteCountText(1536), "1.5 KiB"},
      {ByteCountText((uint64_t{1} << 20) - 1), "1023.9 KiB"},
      {ByteCountText(uint64_t{1} << 20), "1.0 MiB"},
      {ByteCountText(uint64_t{12} << 20 | uint64_t{1} << 19), "12.5 MiB"},
      {ByteCountText(uint64_t{3} << 30), "3.0 GiB"},
      {ByteCountText(uint64_t{5000} << 40), "5000.0 TiB"},
      {ByteCountText(UINT64_MAX), "16777215.9 TiB"},
      {PackingText(3, 40, 1536, uint64_t{12} << 20), "Packing: 3 of 40 files, 1.5 KiB of 12.0 MiB"},
      {PackingText(0, 0, 0, 0), "Packing: 0 of 0 files, 0 B of 0 B"},
      {UploadText(1536, 4096, std::nullopt), "Uploading: 1.5 KiB of 4.0 KiB"},
      {UploadText(1536, 4096, 512), "Uploading: 1.5 KiB of 4.0 KiB, 512 B/s"},
      {UploadText(4096, 4096, 512), "Uploaded 4.0 KiB, waiting for the answer"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.text, c.expected);
}

TEST(PushProgressTest, QuietForHalfASecondThenAFewRedrawsASecond) {
  platform::FakeSystem system;
  system.status_columns = 80;
  system.steady_step_ms = 50;
  std::ostringstream out;
  StatusLine line(system, out);
  PushProgress progress(line, system);  // starts at 0
  progress.StartPacking(100, 100);
  // Told every 50 ms, from 50 to 1000 ms.
  for (size_t done = 1; done <= 20; ++done) progress.Packed(done, done);
  progress.StartUpload();                                               // 1050 ms
  // Redraws come 200 ms apart: after the one at 1100 ms, the amounts 1, 2 and 3 are told too soon
  // and dropped, and 4 is shown at 1300 ms.
  for (uint64_t sent : {0, 1, 2, 3, 4, 5}) progress.Uploaded(sent, 6);  // 1100 to 1350 ms
  progress.Uploaded(6, 6);  // 1400 ms: the end shows at once
  progress.Uploaded(6, 6);  // the same text is not drawn again
  const std::vector<std::string> expected = {
      "show Packing: 10 of 100 files, 10 B of 100 B",  // at 500 ms
      "show Packing: 14 of 100 files, 14 B of 100 B",  // at 700 ms
      "show Packing: 18 of 100 files, 18 B of 100 B",  // at 900 ms
      "show Uploading: 0 B of 6 B",                    // at 1100 ms
      "show Uploading: 4 B of 6 B",                    // at 1300 ms
      "show Uploaded 6 B, waiting for the answer",     // at 1400 ms
  };
  EXPECT_EQ(system.status_log, expected);
}

}  // namespace
}  // namespace crv::cmd
