// The masked one-line password prompt on the process's terminal: the label,
// one "*" per character typed, a block at the edit position; the typed
// characters themselves are never drawn.
#pragma once

#include <string>

#include "base/result.h"
#include "platform/system.h"
#include "platform/terminal.h"

namespace crv::prompt {

// Reads one password. Enter gives the text exactly as typed (possibly
// empty); Ctrl-C gives the error "^C"; Ctrl-D, or input that yields no more
// key presses, gives the error "^D". The terminal is restored on every path.
// The terminal is the one `system` opens.
Result<std::string> PasswordPrompt(platform::System& system);

// The same on a given terminal. Input that cannot be made raw (not a
// terminal) is never read: the prompt ends at once with "^D".
Result<std::string> RunPasswordPrompt(platform::Terminal& terminal);

}  // namespace crv::prompt
