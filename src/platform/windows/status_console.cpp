#include "platform/status_console.h"

#include <windows.h>

#include <algorithm>
#include <string>

#include "platform/windows/wide.h"

namespace crv::platform {
namespace {

// Drawn with the console's own calls rather than escape sequences, which
// older consoles print as they are. The characters are put into the row
// without moving through it, so the line appears whole and never scrolls
// the buffer, whatever its width.
class WindowsStatusConsole : public StatusConsole {
 public:
  explicit WindowsStatusConsole(HANDLE output) : output_(output) {}

  int Columns() override {
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (!GetConsoleScreenBufferInfo(output_, &info)) return 0;
    return info.srWindow.Right - info.srWindow.Left + 1;
  }

  void ShowLine(std::string_view line) override {
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (!GetConsoleScreenBufferInfo(output_, &info)) return;
    const SHORT row = info.dwCursorPosition.Y;
    const DWORD width = static_cast<DWORD>(std::max<SHORT>(info.dwSize.X, 0));
    std::wstring text = Widen(line);
    if (text.size() > width) text.resize(width);
    const DWORD length = static_cast<DWORD>(text.size());
    DWORD done = 0;
    WriteConsoleOutputCharacterW(output_, text.data(), length, COORD{0, row}, &done);
    FillConsoleOutputCharacterW(output_, L' ', width - length,
                                COORD{static_cast<SHORT>(length), row}, &done);
    FillConsoleOutputAttribute(output_, info.wAttributes, width, COORD{0, row}, &done);
    SetConsoleCursorPosition(output_, COORD{static_cast<SHORT>(length), row});
  }

  void ClearLine() override {
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (!GetConsoleScreenBufferInfo(output_, &info)) return;
    const SHORT row = info.dwCursorPosition.Y;
    const DWORD width = static_cast<DWORD>(std::max<SHORT>(info.dwSize.X, 0));
    DWORD done = 0;
    FillConsoleOutputCharacterW(output_, L' ', width, COORD{0, row}, &done);
    SetConsoleCursorPosition(output_, COORD{0, row});
  }

 private:
  HANDLE output_;
};

}  // namespace

std::unique_ptr<StatusConsole> OpenStatusConsole() {
  const HANDLE output = GetStdHandle(STD_ERROR_HANDLE);
  DWORD mode = 0;
  if (output == INVALID_HANDLE_VALUE || output == nullptr || !GetConsoleMode(output, &mode)) {
    return nullptr;
  }
  return std::make_unique<WindowsStatusConsole>(output);
}

}  // namespace crv::platform
