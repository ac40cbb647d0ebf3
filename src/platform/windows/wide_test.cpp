/*
 * Checks the conversions and path forms against fixed strings, and FilePath against the system's
 * current folder as well. The tables carry a name per case, which is printed on failure.
 * PathOfLength supplies paths of an exact size, so that both sides of kLongPathFrom are hit.
 * Several expected paths are built with Widen or LongPathForm, which have tables of their own.
 */
#include "platform/windows/wide.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace crv::platform {
namespace {

TEST(Widen, WellFormedAndRepaired) {
  // The replacements are counted: a sequence that is valid but cut off gives one U+FFFD, while the
  // overlong, surrogate and out-of-range ones give one per byte. The strings with an embedded zero
  // need their length of 3, or they would stop at "a".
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
  // The character after a lone surrogate must survive.
  EXPECT_EQ(Narrow(L"\xD83Dx"), "\xEF\xBF\xBDx");
  EXPECT_EQ(Narrow(L"\xDE00\xD83D"), "\xEF\xBF\xBD\xEF\xBF\xBD");
  const std::string round = "caf\xC3\xA9 \xE5\x9C\xB0\xE5\x9B\xB3 \xF0\x9F\x97\xBA";
  EXPECT_EQ(Narrow(Widen(round)), round);
}

TEST(LongPathForm, DrivesSharesAndPathsLeftAlone) {
  // Only a drive with a separator and a share get the prefix; the rest come back unchanged.
  struct Case {
    const char* name;
    std::wstring in;
    std::wstring want;
  } cases[] = {
      {"drive", L"C:\\maps\\shop", L"\\\\?\\C:\\maps\\shop"},
      {"drive root", L"d:\\", L"\\\\?\\d:\\"},
      {"forward slashes", L"C:/maps/shop", L"\\\\?\\C:\\maps\\shop"},
      {"share", L"\\\\server\\share\\maps", L"\\\\?\\UNC\\server\\share\\maps"},
      {"long form already", L"\\\\?\\C:\\maps", L"\\\\?\\C:\\maps"},
      {"device", L"\\\\.\\pipe\\x", L"\\\\.\\pipe\\x"},
      {"relative", L"maps\\shop", L"maps\\shop"},
      {"drive-relative", L"C:maps", L"C:maps"},
      {"rooted without drive", L"\\maps", L"\\maps"},
      {"empty", L"", L""},
  };
  for (const Case& c : cases) EXPECT_EQ(LongPathForm(c.in), c.want) << c.name;
}

// A path of `length` characters under the current folder's drive: a
// folder name repeated, then `tail`.
std::string PathOfLength(size_t length, const std::string& tail) {
  std::string path = "C:\\";
  while (path.size() + tail.size() < length) path += "folder-of-a-deep-map\\";
  // The loop stops at or past the size wanted, so this cuts: for 300 with the 5 characters of
  // \a.mm, 3 + 14 * 21 = 297 becomes 295. A cut right behind a backslash would double it with the
  // tail's, and the cleaned path would no longer match.
  path.resize(length - tail.size(), 'x');
  return path + tail;
}

TEST(FilePath, ShortPathsAsTheyAreLongOnesInTheLongForm) {
  // Below the bound nothing changes, relative or not.
  for (const std::string& path : {std::string("maps\\a.mm"), std::string("C:/maps/./a.mm"),
                                  PathOfLength(kLongPathFrom - 1, "\\a.mm")}) {
    EXPECT_EQ(FilePath(path), Widen(path)) << path;
  }
  // From the bound on: made absolute and clean, with the prefix.
  const std::string deep = PathOfLength(300, "\\a.mm");
  EXPECT_EQ(FilePath(deep), L"\\\\?\\" + Widen(deep));
  const std::string boundary = PathOfLength(kLongPathFrom, "\\a.mm");
  EXPECT_EQ(FilePath(boundary), L"\\\\?\\" + Widen(boundary));
  std::string messy = deep;
  messy.insert(3, "skipped\\..\\.\\");
  std::replace(messy.begin(), messy.end(), '\\', '/');
  EXPECT_EQ(FilePath(messy), L"\\\\?\\" + Widen(deep));
  // A relative one is taken from the current folder, as the system would.
  const std::string relative = PathOfLength(300, "\\a.mm").substr(3);
  wchar_t current[32768];
  const DWORD length = GetCurrentDirectoryW(32768, current);
  ASSERT_GT(length, 0u);
  std::wstring base(current, length);
  // A drive root ends in a backslash already; other folders do not.
  if (base.back() != L'\\') base += L'\\';
  EXPECT_EQ(FilePath(relative), LongPathForm(base + Widen(relative)));
  // LongPathForm built the expected value too, so the prefix is checked on its own.
  EXPECT_EQ(FilePath(relative).rfind(L"\\\\?\\", 0), 0u);
  // Multi-byte names keep their UTF-16.
  const std::string named = PathOfLength(300, "\\caf\xC3\xA9-\xE5\x9C\xB0.mm");
  // PathOfLength counts bytes: the 300 become 297 UTF-16 units, still past the bound.
  EXPECT_EQ(FilePath(named), L"\\\\?\\" + Widen(named));
}

TEST(SystemErrorText, HasNoLineBreak) {
  const std::string text = SystemErrorText(ERROR_FILE_NOT_FOUND);
  EXPECT_FALSE(text.empty());
  EXPECT_EQ(text.find('\n'), std::string::npos) << text;
  EXPECT_EQ(text.find('\r'), std::string::npos) << text;
}

}  // namespace
}  // namespace crv::platform
