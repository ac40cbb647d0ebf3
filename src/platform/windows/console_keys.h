// What one key event of the Windows console delivers to the prompt, as the
// bytes a terminal would send: the character in UTF-8, or an escape
// sequence for the arrow keys.
#pragma once

#include <windows.h>

#include <string>

namespace crv::platform {

// The bytes for one key event; empty for a key release and for keys without
// a character other than the four arrows. A UTF-16 surrogate half (one of
// the two events of a character outside the Basic Multilingual Plane) gives
// U+FFFD. Alt with b, d, f or Backspace gives ESC and the key, which the
// prompt takes as those combinations; Alt with any other character gives
// the character alone (AltGr, reported as Ctrl with Alt, gives the
// character). A repeat count repeats the bytes.
std::string KeyEventBytes(const KEY_EVENT_RECORD& key);

}  // namespace crv::platform
