/*
 * Checks that TempFileOwner reads back the process id TempNameFor wrote, and refuses names that
 * differ from that form in any piece.
 */
#include "platform/temp_name.h"

#include <gtest/gtest.h>

namespace crv::platform {
namespace {

TEST(TempNameTest, NameCarriesTheProcessId) {
  // The name is built from a whole path but read back from the file name alone, as a folder
  // listing would give it.
  const std::string name = TempNameFor("/h/.corvela/p/config.js", 4242, 17);
  EXPECT_EQ(name, "/h/.corvela/p/config.js.tmp4242-17");
  EXPECT_EQ(TempFileOwner("config.js.tmp4242-17", "config.js"), 4242u);
}

TEST(TempNameTest, OnlyTemporariesOfTheSameFileHaveAnOwner) {
  struct Case {
    const char* name;
    std::optional<uint64_t> owner;
  } cases[] = {
      {"config.js.tmp1-0", 1},
      {"config.js.tmp123-999999999", 123},
      {"config.js", std::nullopt},
      {"config.js.tmp", std::nullopt},
      {"config.js.tmp12", std::nullopt},
      {"config.js.tmp12-", std::nullopt},
      {"config.js.tmp-12", std::nullopt},
      {"config.js.tmp12-3x", std::nullopt},
      {"config.js.tmp12-3-4", std::nullopt},
      {"config.js.tmpx-3", std::nullopt},
      {"config.js.lock", std::nullopt},
      {"authorization.js.tmp12-3", std::nullopt},
      {"xconfig.js.tmp12-3", std::nullopt},
      {"config.js.tmp99999999999999999999-1", std::nullopt},
  };
  // The refused rows cover a missing or malformed number, trailing text, another base name and an
  // id with too many digits.
  for (const Case& c : cases) EXPECT_EQ(TempFileOwner(c.name, "config.js"), c.owner) << c.name;
}

}  // namespace
}  // namespace crv::platform
