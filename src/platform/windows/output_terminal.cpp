#include "platform/output_terminal.h"

#include <windows.h>

namespace crv::platform {

// A console answers for its mode; a file, a pipe or no handle at all does not.
bool StandardOutputIsTerminal() {
  HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
  DWORD mode = 0;
  return output != INVALID_HANDLE_VALUE && output != nullptr && GetConsoleMode(output, &mode) != 0;
}

}  // namespace crv::platform
