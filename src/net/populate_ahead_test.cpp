#include "net/populate_ahead.h"

#include <gtest/gtest.h>

#include <string>

namespace crv::net {
namespace {

// The writer fills the buffer while the pages are made ready: every byte it
// wrote stays as written, wherever the two meet.
TEST(PopulateAheadTest, LeavesTheWritersBytesAlone) {
  constexpr size_t kSize = size_t{24} << 20;
  std::string text;
  text.reserve(kSize);
  PopulateAhead populate;
  populate.Start(text.data(), kSize);
  for (size_t at = 0; at < kSize; at += 4096) text.append(4096, static_cast<char>(at >> 12));
  populate.Stop();
  for (size_t at = 0; at < kSize; at += 4096) {
    ASSERT_EQ(text[at], static_cast<char>(at >> 12)) << at;
    ASSERT_EQ(text[at + 4095], static_cast<char>(at >> 12)) << at;
  }
}

// Restarting on another range, stopping twice, and destroying a populator
// still at work all end its thread; an empty range or none is no work.
TEST(PopulateAheadTest, StopsWhateverItIsDoing) {
  std::string first(size_t{8} << 20, 'a');
  std::string second(size_t{8} << 20, 'b');
  {
    PopulateAhead populate;
    populate.Stop();
    populate.Start(first.data(), first.size());
    populate.Start(second.data() + 1, second.size() - 1);
    populate.Stop();
    populate.Stop();
    populate.Start(first.data(), 0);
    populate.Start(second.data(), second.size());
  }
  EXPECT_EQ(first, std::string(size_t{8} << 20, 'a'));
  EXPECT_EQ(second, std::string(size_t{8} << 20, 'b'));
}

}  // namespace
}  // namespace crv::net
