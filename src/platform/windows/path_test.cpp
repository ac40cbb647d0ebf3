/*
 * Pins down how paths are cleaned, joined and split from their volume under Windows rules, using
 * tables of inputs and expected results. No file is touched.
 */
#include "platform/path.h"

#include <gtest/gtest.h>

namespace crv::platform {
namespace {

// `..` never climbs above a root or a share, but stays in `C:..`, which is relative to the drive's
// current folder. `\\host` has no share and hence no volume, so its double separator shrinks to
// one.
TEST(CleanPath, WindowsTable) {
  struct Case {
    const char* in;
    const char* want;
  } cases[] = {
      {"", "."},
      {"a\\\\b", "a\\b"},
      {"a/b", "a\\b"},
      {"a\\.\\b", "a\\b"},
      {"a\\..\\b", "b"},
      {"C:\\maps\\P\\", "C:\\maps\\P"},
      {"C:/maps//P", "C:\\maps\\P"},
      {"C:\\", "C:\\"},
      {"C:\\..\\..", "C:\\"},
      {"C:", "C:."},
      {"C:a\\..\\..", "C:.."},
      {"\\..", "\\"},
      {"\\\\host\\share\\a\\..\\..", "\\\\host\\share\\"},
      {"//host/share/x", "\\\\host\\share\\x"},
      {"\\\\host\\share", "\\\\host\\share"},
      {"\\\\host", "\\host"},
      {".\\.corvela", ".corvela"},
  };
  for (const Case& c : cases) EXPECT_EQ(CleanPath(c.in), c.want) << "input: " << c.in;
}

TEST(JoinPath, WindowsSeparator) {
  EXPECT_EQ(JoinPath({"C:\\Users\\u", ".corvela", "shop", "config.js"}),
            "C:\\Users\\u\\.corvela\\shop\\config.js");
  EXPECT_EQ(JoinPath({"C:\\Users\\u\\", ".corvela"}), "C:\\Users\\u\\.corvela");
  EXPECT_EQ(JoinPath({"", ".corvela"}), ".corvela");
  // Either separator inside a project name makes nested folders.
  EXPECT_EQ(JoinPath({"C:\\h", "a/b", "config.js"}), "C:\\h\\a\\b\\config.js");
  EXPECT_EQ(JoinPath({"C:\\h", "a\\..\\b"}), "C:\\h\\b");
  // Joining adds a separator after a bare drive, so the result starts at the root.
  EXPECT_EQ(JoinPath({"C:", "x"}), "C:\\x");
}

// For `\\h\s\x` the host ends at 3 and the share at 5. `\\h\` names no share, and `1:` has no
// drive letter, so both give 0.
TEST(VolumeNameLength, Forms) {
  struct Case {
    const char* in;
    size_t want;
  } cases[] = {
      {"C:\\x", 2}, {"c:", 2},         {"\\\\h\\s\\x", 5}, {"\\\\h\\s", 5}, {"\\\\.\\C:\\x", 6},
      {"\\\\h", 0}, {"\\\\h\\", 0},    {"\\x", 0},         {"x:y", 2},      {"1:\\", 0},
      {"", 0},      {"\\\\\\s\\x", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(VolumeNameLength(c.in), c.want) << "input: " << c.in;
}

}  // namespace
}  // namespace crv::platform
