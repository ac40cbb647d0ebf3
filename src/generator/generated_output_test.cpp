#include "generator/generated_output.h"

#include <gtest/gtest.h>

#include <sstream>
#include <streambuf>
#include <string>

#include "platform/testing/fake_system.h"

namespace crv::generator {
namespace {

// Takes nothing, as a closed pipe.
class RefusingBuffer : public std::streambuf {
 protected:
  int overflow(int) override { return traits_type::eof(); }
};

std::string Bytes(size_t size, int seed) {
  std::string bytes(size, '\0');
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i * 31 + seed);
  return bytes;
}

// Held in memory, the bytes reach the stream only on Commit, all of them,
// in order, across blocks.
TEST(HeldOutputTest, WritesAllOnCommitAndNothingOnDiscard) {
  const std::string first = Bytes(1500000, 1);
  const std::string second = Bytes(700000, 2);
  std::ostringstream out;
  HeldOutput output(out);
  ASSERT_TRUE(output.Write(Bytes(3000000, 3)));
  ASSERT_TRUE(output.Discard());
  ASSERT_TRUE(output.Write(first));
  ASSERT_TRUE(output.Write(""));
  ASSERT_TRUE(output.Write(second));
  EXPECT_EQ(output.Size(), first.size() + second.size());
  EXPECT_EQ(out.str(), "");
  ASSERT_TRUE(output.Commit());
  EXPECT_TRUE(out.str() == first + second);

  RefusingBuffer refusing;
  std::ostream closed(&refusing);
  HeldOutput refused(closed);
  ASSERT_TRUE(refused.Write(first));
  EXPECT_FALSE(refused.Commit());
}

// Written to the file as they come, and cut back to what it held.
TEST(FileOutputTest, WritesAsItGoesAndDiscardLeavesTheFileAsItWas) {
  platform::FakeOutputFile file{"held\n"};
  platform::FakeStandardOutput standard_output(file);
  FileOutput output(standard_output);
  ASSERT_TRUE(output.Write("first try"));
  EXPECT_EQ(file.bytes, "held\nfirst try");
  ASSERT_TRUE(output.Discard());
  EXPECT_EQ(file.bytes, "held\n");
  ASSERT_TRUE(output.Write("second"));
  ASSERT_TRUE(output.Commit());
  EXPECT_EQ(file.bytes, "held\nsecond");

  file.room = file.bytes.size() + 2;
  EXPECT_FALSE(output.Write("more"));
  file.restore_fails = true;
  EXPECT_FALSE(output.Discard());
}

}  // namespace
}  // namespace crv::generator
