/*
 * Table-driven tests of the ASCII text helpers, weighted towards the bytes just outside each
 * letter and digit range, where a wrong bound would show. Each table row is run through every
 * function it concerns, so related functions are held to the same expectations.
 */
#include "base/text.h"

#include <gtest/gtest.h>

#include <string>

namespace crv::base {
namespace {

TEST(CaseTest, OnlyAsciiLettersFold) {
  struct Case {
    std::string_view a, b;
    bool equal;
  } cases[] = {
      {"", "", true},
      {"Content-Length", "content-length", true},
      {"GZIP", "gzip", true},
      {"gzip", "gzip ", false},
      {"a", "b", false},
      // The neighbours of the letter ranges are not letters.
      {"@", "`", false},
      {"[", "{", false},
      {"\xC3\x89", "\xC3\xA9", false},  // no folding beyond ASCII
  };
  for (const Case& c : cases) {
    EXPECT_EQ(EqualsIgnoringCase(c.a, c.b), c.equal) << c.a << " / " << c.b;
    // Swapping the arguments shows that the comparison is symmetric.
    EXPECT_EQ(EqualsIgnoringCase(c.b, c.a), c.equal) << c.b << " / " << c.a;
  }
  // Z is the last letter to fold; "@" and "[" sit just outside the range, and the two bytes of a
  // non-ASCII letter must come through unchanged.
  EXPECT_EQ(AsciiLowered("HeLLo-Z@[\xC3\x89"), "hello-z@[\xC3\x89");
  EXPECT_EQ(AsciiUpper('a'), 'A');
  EXPECT_EQ(AsciiUpper('z'), 'Z');
  EXPECT_EQ(AsciiUpper('{'), '{');
  EXPECT_EQ(AsciiUpper('\xE9'), '\xE9');
}

// The "own set" rows show that a given set replaces the default one: with only a space as blank,
// "\r" stays.
TEST(TrimTest, Cases) {
  struct Case {
    const char* name;
    std::string_view text;
    std::string_view blanks;
    std::string_view left, right, both;
  } cases[] = {
      {"empty", "", kAsciiSpace, "", "", ""},
      {"all blank", " \t\r\n\v\f", kAsciiSpace, "", "", ""},
      {"nothing to trim", "a b", kAsciiSpace, "a b", "a b", "a b"},
      {"both ends", "\t a b \r\n", kAsciiSpace, "a b \r\n", "\t a b", "a b"},
      {"own set", "\r x \r", " ", "\r x \r", "\r x \r", "\r x \r"},
      {"own set, trimmed", " \tx\t ", " \t", "x\t ", " \tx", "x"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TrimLeft(c.text, c.blanks), c.left) << c.name;
    EXPECT_EQ(TrimRight(c.text, c.blanks), c.right) << c.name;
    EXPECT_EQ(Trim(c.text, c.blanks), c.both) << c.name;
  }
}

TEST(HexTest, Cases) {
  struct Case {
    char c;
    int value;
  } cases[] = {
      {'0', 0},
      {'9', 9},
      {'a', 10},
      {'f', 15},
      {'A', 10},
      {'F', 15},
      // The neighbours of each range, and a byte whose low bits look like 'a'.
      {'/', -1},
      {':', -1},
      {'`', -1},
      {'g', -1},
      {'@', -1},
      {'G', -1},
      {' ', -1},
      {'\0', -1},
      {'\xE1', -1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(HexValue(c.c), c.value) << c.c;
    // Ties the two functions together: a byte is a hex digit exactly when it has a value.
    EXPECT_EQ(IsHexDigit(c.c), c.value >= 0) << c.c;
  }
}

}  // namespace
}  // namespace crv::base
