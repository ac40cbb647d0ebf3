/*
 * Checks KeyEventBytes with a table of named key events and the bytes wanted from each, built with
 * Key and compared in one loop, so that a new case needs only a new row.
 */
#include "platform/windows/console_keys.h"

#include <gtest/gtest.h>

namespace crv::platform {
namespace {

// The defaults describe a single press without modifiers. Passing 0 as the character makes
// KeyEventBytes go by the virtual key instead.
KEY_EVENT_RECORD Key(wchar_t ch, WORD virtual_key = 0, DWORD modifiers = 0, BOOL down = TRUE,
                     WORD repeat = 1) {
  KEY_EVENT_RECORD key{};
  key.bKeyDown = down;
  key.wRepeatCount = repeat;
  key.wVirtualKeyCode = virtual_key;
  key.uChar.UnicodeChar = ch;
  key.dwControlKeyState = modifiers;
  return key;
}

// The Alt-b row spells its bytes as two literals because b is a hex digit: written together, it
// would be read as part of the escape before it.
TEST(KeyEventBytes, Table) {
  struct Case {
    const char* name;
    KEY_EVENT_RECORD key;
    std::string want;
  } cases[] = {
      {"letter", Key(L'a', 'A'), "a"},
      {"release", Key(L'a', 'A', 0, FALSE), ""},
      {"accented", Key(L'\u00e9'), "\xc3\xa9"},
      {"CJK", Key(L'\u5730'), "\xe5\x9c\xb0"},
      {"high surrogate half", Key(L'\xD83D'), "\xef\xbf\xbd"},
      {"low surrogate half", Key(L'\xDE00'), "\xef\xbf\xbd"},
      {"Ctrl-C as a character", Key(3, 'C', LEFT_CTRL_PRESSED), "\x03"},
      {"Backspace", Key(8, VK_BACK), "\x08"},
      {"Enter", Key(13, VK_RETURN), "\r"},
      {"Tab", Key(9, VK_TAB), "\t"},
      {"Escape", Key(27, VK_ESCAPE), "\x1b"},
      {"Up", Key(0, VK_UP), "\x1b[A"},
      {"Down", Key(0, VK_DOWN), "\x1b[B"},
      {"Right", Key(0, VK_RIGHT), "\x1b[C"},
      {"Left", Key(0, VK_LEFT), "\x1b[D"},
      {"Delete ignored", Key(0, VK_DELETE), ""},
      {"Home ignored", Key(0, VK_HOME), ""},
      {"F1 ignored", Key(0, VK_F1), ""},
      {"Shift alone", Key(0, VK_SHIFT, SHIFT_PRESSED), ""},
      {"Alt-b", Key(L'b', 'B', LEFT_ALT_PRESSED),
       "\x1b"
       "b"},
      {"Alt-Backspace", Key(8, VK_BACK, LEFT_ALT_PRESSED), "\x1b\x08"},
      {"Alt-x is x", Key(L'x', 'X', LEFT_ALT_PRESSED), "x"},
      {"AltGr character", Key(L'@', 'Q', RIGHT_ALT_PRESSED | LEFT_CTRL_PRESSED), "@"},
      {"AltGr-b stays b", Key(L'b', 'B', RIGHT_ALT_PRESSED | LEFT_CTRL_PRESSED), "b"},
      {"repeat", Key(L'z', 'Z', 0, TRUE, 3), "zzz"},
  };
  // EXPECT_EQ lets the loop go on after a mismatch, and the name tells which row failed.
  for (const Case& c : cases) EXPECT_EQ(KeyEventBytes(c.key), c.want) << c.name;
}

}  // namespace
}  // namespace crv::platform
