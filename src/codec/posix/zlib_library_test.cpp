#include "codec/posix/zlib_library.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

namespace crv::codec {
namespace {

using ::testing::StartsWith;

TEST(ZlibLibraryTest, MissingOrIncompleteLibraryIsAnError) {
  auto missing = OpenZlib("libz-not-here.so.1");
  ASSERT_FALSE(missing);
  EXPECT_THAT(missing.error().message, StartsWith("cannot load zlib: "));

  // A library that loads but is not zlib: the C library lacks deflate.
  auto wrong = OpenZlib("libc.so.6");
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.error().message, "cannot load zlib: libc.so.6 lacks an entry point");
}

TEST(ZlibLibraryTest, LoadedTableWorksAndIsTheSameEachTime) {
  auto first = LoadZlib();
  ASSERT_TRUE(first) << first.error().message;
  EXPECT_EQ(*first, *LoadZlib());
  // CRC-32 of "123456789", the check value of the polynomial zip uses.
  const std::string digits = "123456789";
  EXPECT_EQ((*first)->crc32(0, reinterpret_cast<const Bytef*>(digits.data()), digits.size()),
            0xCBF43926u);
}

}  // namespace
}  // namespace crv::codec
