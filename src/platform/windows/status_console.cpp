#include "platform/status_console.h"

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <string>

#include "platform/windows/wide.h"

namespace crv::platform {
namespace {

// Blanks the cursor's row of `output` and puts the cursor at its start.
void BlankRow(HANDLE output) {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (!GetConsoleScreenBufferInfo(output, &info)) return;
  const SHORT row = info.dwCursorPosition.Y;
  const DWORD width = static_cast<DWORD>(std::max<SHORT>(info.dwSize.X, 0));
  DWORD done = 0;
  FillConsoleOutputCharacterW(output, L' ', width, COORD{0, row}, &done);
  SetConsoleCursorPosition(output, COORD{0, row});
}

// The console whose row holds a line now, for the Ctrl-C handler, which the
// system calls on a thread of its own; null when no line is shown.
std::atomic<HANDLE> line_shown{nullptr};

// Ctrl-C while a line is shown: the line is taken away first, then the
// handling goes on to the system's, which ends the process as it would have
// without this handler.
BOOL WINAPI EraseOnInterrupt(DWORD event) {
  if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT) {
    if (const HANDLE output = line_shown.exchange(nullptr)) BlankRow(output);
  }
  return FALSE;
}

// Drawn with the console's own calls rather than escape sequences, which
// older consoles print as they are. The characters are put into the row
// without moving through it, so the line appears whole and never scrolls
// the buffer, whatever its width.
class WindowsStatusConsole : public StatusConsole {
 public:
  explicit WindowsStatusConsole(HANDLE output)
      : output_(output), handling_(SetConsoleCtrlHandler(EraseOnInterrupt, TRUE) != 0) {}
  ~WindowsStatusConsole() override {
    line_shown.store(nullptr);
    if (handling_) SetConsoleCtrlHandler(EraseOnInterrupt, FALSE);
  }
  WindowsStatusConsole(const WindowsStatusConsole&) = delete;
  WindowsStatusConsole& operator=(const WindowsStatusConsole&) = delete;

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
    line_shown.store(output_);
  }

  void ClearLine() override {
    line_shown.store(nullptr);
    BlankRow(output_);
  }

 private:
  HANDLE output_;
  bool handling_;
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
