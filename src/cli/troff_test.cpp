#include "cli/troff.h"

#include <gtest/gtest.h>

namespace crv::cli {
namespace {

TEST(TroffEscapeTest, WritesTroffSyntaxAsEscapes) {
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {"push maps", "push maps"},
      // Options must copy as the ASCII hyphen-minus, not a typographic hyphen.
      {"--no-descriptions", R"(\-\-no\-descriptions)"},
      {R"(C:\maps\new)", R"(C:\(rsmaps\(rsnew)"},    // \n would otherwise be a register
      {R"(say "hi" now)", R"(say \(dqhi\(dq now)"},  // safe inside a quoted macro argument
      // Control characters only count at the start of a line.
      {".hidden file", R"(\&.hidden file)"},
      {"'quoted'", R"(\&'quoted')"},
      {"end.\n.SH EVIL\n'br", "end.\n\\&.SH EVIL\n\\&'br"},
      {" leading blank", R"(\& leading blank)"},
      {"\tindented", R"(\& indented)"},
      {"a\tb", "a b"},
      {"bell\a and\x7f delete", "bell and delete"},
      {"caf\xc3\xa9", R"(caf\[u00E9])"},
      {"\xe2\x80\xa6", R"(\[u2026])"},
      {"\xf0\x9f\x98\x80", R"(\[u1F600])"},
      {"bad \xff byte", R"(bad \[uFFFD] byte)"},
      {"cut \xe2\x82", R"(cut \[uFFFD])"},
  };
  for (const auto& [text, escaped] : cases) EXPECT_EQ(TroffEscape(text), escaped) << escaped;
}

TEST(TroffEscapeTest, TextWithinALineNeedsNoGuardUntilItsNextLine) {
  EXPECT_EQ(TroffEscape(" [flags]", false), " [flags]");
  EXPECT_EQ(TroffEscape(".x\n.y", false), ".x\n\\&.y");
}

}  // namespace
}  // namespace crv::cli
