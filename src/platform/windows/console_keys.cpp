/*
 * Turns a console key press into bytes by the character it carries, or by its virtual key code
 * when that character is zero.
 */
#include "platform/windows/console_keys.h"

#include "platform/windows/wide.h"

namespace crv::platform {
namespace {

std::string CharacterBytes(wchar_t ch, DWORD modifiers) {
  // Half a surrogate pair is no character by itself, so it is replaced before Narrow sees it; a
  // pair arriving as two events becomes two U+FFFD.
  if (ch >= 0xD800 && ch <= 0xDFFF) return "\xEF\xBF\xBD";
  std::string bytes = Narrow(std::wstring_view(&ch, 1));
  const bool alt = (modifiers & (LEFT_ALT_PRESSED | RIGHT_ALT_PRESSED)) != 0;
  const bool ctrl = (modifiers & (LEFT_CTRL_PRESSED | RIGHT_CTRL_PRESSED)) != 0;
  if (alt && !ctrl && (ch == L'b' || ch == L'd' || ch == L'f' || ch == L'\b')) {
    bytes.insert(bytes.begin(), '\x1b');
  }
  return bytes;
}

std::string ArrowBytes(WORD virtual_key) {
  switch (virtual_key) {
    case VK_UP:
      return "\x1b[A";
    case VK_DOWN:
      return "\x1b[B";
    case VK_RIGHT:
      return "\x1b[C";
    case VK_LEFT:
      return "\x1b[D";
    default:
      return "";
  }
}

}  // namespace

std::string KeyEventBytes(const KEY_EVENT_RECORD& key) {
  if (!key.bKeyDown) return "";
  const std::string one = key.uChar.UnicodeChar != 0
                              ? CharacterBytes(key.uChar.UnicodeChar, key.dwControlKeyState)
                              : ArrowBytes(key.wVirtualKeyCode);
  std::string bytes;
  // A repeat count of zero still delivers the key once.
  for (WORD i = 0; i < (key.wRepeatCount > 0 ? key.wRepeatCount : 1); ++i) bytes += one;
  return bytes;
}

}  // namespace crv::platform
