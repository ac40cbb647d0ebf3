#include "platform/windows/wide.h"

#include <gtest/gtest.h>

namespace crv::platform {
namespace {

TEST(Widen, WellFormedAndRepaired) {
  struct Case {
    const char* name;
    std::string in;
    std::wstring want;
  } cases[] = {
      {"ascii", "abc", L"abc"},
      {"two bytes", "\xC3\xA9", L"\u00E9"},
      {"three bytes", "\xE5\x9C\xB0", L"\u5730"},
      {"four bytes", "\xF0\x9F\x98\x80", L"\xD83D\xDE00"},
      {"stray continuation", "a\x80z", L"a\xFFFDz"},
      {"cut-off sequence counts once", "\xE5\x9C", L"\xFFFD"},
      {"overlong", "\xC0\xAF", L"\xFFFD\xFFFD"},
      {"encoded surrogate", "\xED\xA0\x80", L"\xFFFD\xFFFD\xFFFD"},
      {"past U+10FFFF", "\xF4\x90\x80\x80", L"\xFFFD\xFFFD\xFFFD\xFFFD"},
      {"embedded zero", std::string("a\0b", 3), std::wstring(L"a\0b", 3)},
  };
  for (const Case& c : cases) EXPECT_EQ(Widen(c.in), c.want) << c.name;
}

TEST(Narrow, PairsAndLoneSurrogates) {
  EXPECT_EQ(Narrow(L"\u00E9\u5730"), "\xC3\xA9\xE5\x9C\xB0");
  EXPECT_EQ(Narrow(L"\xD83D\xDE00"), "\xF0\x9F\x98\x80");
  EXPECT_EQ(Narrow(L"\xD83Dx"), "\xEF\xBF\xBDx");
  EXPECT_EQ(Narrow(L"\xDE00\xD83D"), "\xEF\xBF\xBD\xEF\xBF\xBD");
  const std::string round = "caf\xC3\xA9 \xE5\x9C\xB0\xE5\x9B\xB3 \xF0\x9F\x97\xBA";
  EXPECT_EQ(Narrow(Widen(round)), round);
}

TEST(SystemErrorText, HasNoLineBreak) {
  const std::string text = SystemErrorText(ERROR_FILE_NOT_FOUND);
  EXPECT_FALSE(text.empty());
  EXPECT_EQ(text.find('\n'), std::string::npos) << text;
  EXPECT_EQ(text.find('\r'), std::string::npos) << text;
}

}  // namespace
}  // namespace crv::platform
