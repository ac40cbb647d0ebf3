/*
 * Checks the lexical rules of CleanPath and JoinPath on plain strings; the paths named need not
 * exist.
 */
#include "platform/path.h"

#include <gtest/gtest.h>

namespace crv::platform {
namespace {

TEST(CleanPath, Table) {
  struct Case {
    const char* in;
    const char* want;
  } cases[] = {
      {"", "."},         {"a//b", "a/b"},        {"a/./b", "a/b"},
      {"a/../b", "b"},   {"/..", "/"},           {"../a", "../a"},
      {"a/b/", "a/b"},   {"/x/y/../../..", "/"}, {"./.corvela", ".corvela"},
      {"a/../..", ".."},
  };
  // EXPECT rather than ASSERT, so one wrong row does not hide the rows after it.
  for (const Case& c : cases) EXPECT_EQ(CleanPath(c.in), c.want) << "input: " << c.in;
}

TEST(JoinPath, SkipsEmptyElementsAndCleans) {
  EXPECT_EQ(JoinPath({"", ".corvela"}), ".corvela");
  EXPECT_EQ(JoinPath({"/home/u", ".corvela", "my project", "config.js"}),
            "/home/u/.corvela/my project/config.js");
  EXPECT_EQ(JoinPath({"/home/u/.corvela", "", "config.js"}), "/home/u/.corvela/config.js");
  EXPECT_EQ(JoinPath({"/h", ".corvela", "a/../b"}), "/h/.corvela/b");
  // With nothing to join the result stays empty, unlike CleanPath(""), which gives ".".
  EXPECT_EQ(JoinPath({"", ""}), "");
}

}  // namespace
}  // namespace crv::platform
