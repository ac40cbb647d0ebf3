/*
 * Pins the exact output of the quoting functions, byte for byte, with inputs chosen to reach each
 * form of escape and both outcomes of back-quoting.
 */
#include "cli/quote.h"

#include <gtest/gtest.h>

namespace crv::cli {
namespace {

TEST(QuoteTest, DoubleQuoted) {
  // The input "\xff" "a\xc3" is split because a hex escape would otherwise swallow the letter a.
  // The bytes f3 a0 80 81 decode to U+E0001, a hidden code point above 0xFFFF, hence the
  // eight-digit \U form.
  const std::pair<std::string, std::string> cases[] = {
      {"", R"("")"},
      {"push", R"("push")"},
      {"a\"b\\c", R"("a\"b\\c")"},
      {"\a\b\f\n\r\t\v", R"("\a\b\f\n\r\t\v")"},
      {"\x01\x7f", R"("\x01\x7f")"},
      {"caf\xc3\xa9", "\"caf\xc3\xa9\""},
      {"\xff"
       "a\xc3",
       R"("\xffa\xc3")"},
      {"\xed\xa0\x80", R"("\xed\xa0\x80")"},  // an encoded surrogate is not UTF-8
      // Each byte of a cut-off character is shown, and what cut it off as usual.
      {"\xe2\x82x\xf0\x9f\x98", R"("\xe2\x82x\xf0\x9f\x98")"},
      {"\xc2\xa0|\xe2\x80\xa8|\xef\xbb\xbf", R"("\u00a0|\u2028|\ufeff")"},
      {"\xf3\xa0\x80\x81", R"("\U000e0001")"},
      {"\xf0\x9f\x98\x80", "\"\xf0\x9f\x98\x80\""},
  };
  for (const auto& [text, quoted] : cases) EXPECT_EQ(Quote(text), quoted) << quoted;
}

TEST(QuoteTest, SingleByte) {
  EXPECT_EQ(QuoteByte('x'), "'x'");
  EXPECT_EQ(QuoteByte('"'), "'\"'");
  EXPECT_EQ(QuoteByte('\''), R"('\'')");
  EXPECT_EQ(QuoteByte('\n'), R"('\n')");
  EXPECT_EQ(QuoteByte(0xe9), R"('\xe9')");
}

TEST(QuoteTest, BacktickedList) {
  EXPECT_EQ(QuoteBacktickedList({"a", "b"}), "[`a` `b`]");
  // Each word is judged alone: a tab may stay inside back-quotes, while the other five words fall
  // back to double quotes.
  EXPECT_EQ(QuoteBacktickedList({"tab\there", "x`y", "nl\n", "\xff", "\xef\xbb\xbfz", "\x7f"}),
            "[`tab\there` \"x`y\" \"nl\\n\" \"\\xff\" \"\\ufeffz\" \"\\x7f\"]");
  EXPECT_EQ(QuoteBacktickedList({"caf\xc3\xa9", ""}), "[`caf\xc3\xa9` ``]");
  // Nothing marks an empty word here; only the joining blank shows it.
  EXPECT_EQ(PlainList({"nosuch", ""}), "[nosuch ]");
}

}  // namespace
}  // namespace crv::cli
