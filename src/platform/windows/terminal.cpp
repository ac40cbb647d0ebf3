/*
 * Serves a prompt on the Windows console: key records come in as bytes, and escape sequences go
 * out as console calls, with the bytes written unchanged when the output is no console.
 * EnterRawMode saves the input mode in g_raw and registers OnConsoleControl; RestoreMode, which
 * the destructor calls too, undoes both. The control handler runs on a thread of its own, so
 * whichever side clears g_raw.active first puts the mode back. The process has one g_raw, so one
 * terminal at a time can be in raw mode.
 */
#include "platform/terminal.h"

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <deque>
#include <string>

#include "platform/windows/console_keys.h"
#include "platform/windows/console_renderer.h"
#include "platform/windows/wide.h"

namespace crv::platform {
namespace {

constexpr DWORD kCookedInput =
    ENABLE_ECHO_INPUT | ENABLE_LINE_INPUT | ENABLE_PROCESSED_INPUT | ENABLE_VIRTUAL_TERMINAL_INPUT;

// What the console control handler needs to put the input mode back when
// Ctrl-Break or closing the console ends the process during the prompt.
struct RawState {
  HANDLE input = nullptr;
  DWORD saved_mode = 0;
  // Set last on entry: a handler that sees true also sees the two plain fields above filled in.
  std::atomic<bool> active{false};
};
RawState g_raw;

BOOL WINAPI OnConsoleControl(DWORD event) {
  if (event == CTRL_C_EVENT && g_raw.active) {
    // Some consoles signal Ctrl-C even with processed input off; the
    // prompt still gets it as the character it asked for.
    INPUT_RECORD records[2] = {};
    for (int i = 0; i < 2; ++i) {
      records[i].EventType = KEY_EVENT;
      records[i].Event.KeyEvent.bKeyDown = i == 0;
      records[i].Event.KeyEvent.wRepeatCount = 1;
      records[i].Event.KeyEvent.wVirtualKeyCode = 'C';
      records[i].Event.KeyEvent.uChar.UnicodeChar = 3;
      records[i].Event.KeyEvent.dwControlKeyState = LEFT_CTRL_PRESSED;
    }
    DWORD written = 0;
    // TRUE ends the handling, so the process lives on. When no record can be queued, the mode is
    // restored below and the event passed on.
    if (WriteConsoleInputW(g_raw.input, records, 2, &written) && written > 0) return TRUE;
  }
  if (g_raw.active.exchange(false)) SetConsoleMode(g_raw.input, g_raw.saved_mode);
  return FALSE;  // the next handler, as a rule the one that ends the process
}

class WindowsTerminal : public Terminal {
 public:
  WindowsTerminal()
      : input_(GetStdHandle(STD_INPUT_HANDLE)), output_(GetStdHandle(STD_OUTPUT_HANDLE)) {
    DWORD mode = 0;
    output_is_console_ =
        output_ != INVALID_HANDLE_VALUE && output_ != nullptr && GetConsoleMode(output_, &mode);
  }
  ~WindowsTerminal() override { RestoreMode(); }
  WindowsTerminal(const WindowsTerminal&) = delete;
  WindowsTerminal& operator=(const WindowsTerminal&) = delete;

  Result<void> EnterRawMode(std::string_view /*on_signal*/) override {
    // The show-cursor request that a signal would write has no effect on a
    // console, so only the mode needs putting back.
    if (raw_) return {};
    DWORD saved = 0;
    if (input_ == INVALID_HANDLE_VALUE || input_ == nullptr || !GetConsoleMode(input_, &saved)) {
      return Fail("input is not a console");
    }
    if (g_raw.active) return Fail("another prompt holds the console");
    // Filled in before the mode changes, so an event that arrives in between already finds the
    // mode to restore.
    g_raw.input = input_;
    g_raw.saved_mode = saved;
    g_raw.active = true;
    SetConsoleCtrlHandler(&OnConsoleControl, TRUE);
    DWORD now = 0;
    // The other flags stay: a saved 0x1F7 becomes 0x1F0. The mode is read back because the call's
    // success alone is not taken as proof that echo, line and processed input are off.
    if (!SetConsoleMode(input_, saved & ~kCookedInput) || !GetConsoleMode(input_, &now) ||
        (now & (ENABLE_ECHO_INPUT | ENABLE_LINE_INPUT | ENABLE_PROCESSED_INPUT)) != 0) {
      // Taken before the calls that undo the change, which may replace the last error.
      const DWORD code = GetLastError();
      SetConsoleMode(input_, saved);
      g_raw.active = false;
      SetConsoleCtrlHandler(&OnConsoleControl, FALSE);
      return Fail("cannot switch the console to raw mode: " + SystemErrorText(code));
    }
    raw_ = true;
    return {};
  }

  void RestoreMode() override {
    if (!raw_) return;
    raw_ = false;
    // False here means the control handler has already restored the mode; it still has to be
    // unregistered.
    if (g_raw.active.exchange(false)) SetConsoleMode(input_, g_raw.saved_mode);
    SetConsoleCtrlHandler(&OnConsoleControl, FALSE);
  }

  std::optional<unsigned char> ReadByte() override {
    // Waits until a key yields bytes. Mouse, resize and other records are dropped; a key may give
    // no bytes or several, and the surplus stays in pending_ for the next calls.
    while (pending_.empty()) {
      INPUT_RECORD record{};
      DWORD got = 0;
      if (!ReadConsoleInputW(input_, &record, 1, &got) || got == 0) return std::nullopt;
      if (record.EventType != KEY_EVENT) continue;
      for (char c : KeyEventBytes(record.Event.KeyEvent)) {
        pending_.push_back(static_cast<unsigned char>(c));
      }
    }
    const unsigned char byte = pending_.front();
    pending_.pop_front();
    return byte;
  }

  void Write(std::string_view bytes) override {
    if (!output_is_console_) {
      WriteAll(bytes);
      return;
    }
    for (const ConsoleAction& action : renderer_.Feed(bytes)) Carry(action);
  }

 private:
  void WriteAll(std::string_view bytes) {
    while (!bytes.empty()) {
      DWORD written = 0;
      // The cap keeps the size within a DWORD. A short write goes on with the remainder; a failed
      // or empty one gives up, so the loop does not spin.
      const DWORD chunk = static_cast<DWORD>(std::min<size_t>(bytes.size(), 1 << 20));
      if (!WriteFile(output_, bytes.data(), chunk, &written, nullptr) || written == 0) return;
      bytes.remove_prefix(written);
    }
  }

  void Carry(const ConsoleAction& action) {
    using Kind = ConsoleAction::Kind;
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (action.kind != Kind::kText && action.kind != Kind::kAttribute &&
        !GetConsoleScreenBufferInfo(output_, &info)) {
      return;
    }
    const SHORT width = info.dwSize.X;
    const SHORT height = info.dwSize.Y;
    COORD cursor = info.dwCursorPosition;
    // Works in long, so the sum does not wrap as a SHORT would, and keeps to the buffer: with a
    // width of 80, five right of column 78 is 83 and becomes 79; three up from row 2 becomes 0.
    const auto clamp = [](long value, SHORT limit) {
      return static_cast<SHORT>(std::clamp<long>(value, 0, limit > 0 ? limit - 1 : 0));
    };
    switch (action.kind) {
      case Kind::kText: {
        const std::wstring text = Widen(action.text);
        for (size_t at = 0; at < text.size();) {
          DWORD written = 0;
          const DWORD chunk = static_cast<DWORD>(std::min<size_t>(text.size() - at, 8192));
          if (!WriteConsoleW(output_, text.data() + at, chunk, &written, nullptr) || written == 0) {
            return;
          }
          at += written;
        }
        return;
      }
      case Kind::kAttribute:
        SetConsoleTextAttribute(output_, static_cast<WORD>(action.value));
        return;
      case Kind::kCursorUp:
        cursor.Y = clamp(long{cursor.Y} - long(action.value), height);
        break;
      case Kind::kCursorDown:
        cursor.Y = clamp(long{cursor.Y} + long(action.value), height);
        break;
      case Kind::kCursorRight:
        cursor.X = clamp(long{cursor.X} + long(action.value), width);
        break;
      case Kind::kCursorLeft:
        cursor.X = clamp(long{cursor.X} - long(action.value), width);
        break;
      case Kind::kCursorHome:
        cursor = COORD{0, 0};
        break;
      case Kind::kEraseBelow:
        // The rest of the cursor's row and the rows under it: at column 10 of row 20 in an 80 by
        // 25 buffer, 80 * 5 - 10 = 390 cells.
        Blank(cursor, static_cast<DWORD>(width) * static_cast<DWORD>(height - cursor.Y) -
                          static_cast<DWORD>(cursor.X));
        return;
      case Kind::kEraseLine:
        Blank(COORD{0, cursor.Y}, static_cast<DWORD>(width));
        return;
    }
    SetConsoleCursorPosition(output_, cursor);
  }

  // The fill runs on from one row into the next and leaves the cursor alone. Both calls are
  // needed, or erased cells would keep their old colours.
  void Blank(COORD from, DWORD count) {
    DWORD done = 0;
    FillConsoleOutputCharacterW(output_, L' ', count, from, &done);
    FillConsoleOutputAttribute(output_, kConsoleGrey, count, from, &done);
  }

  HANDLE input_;
  HANDLE output_;
  bool output_is_console_ = false;
  bool raw_ = false;
  std::deque<unsigned char> pending_;
  ConsoleRenderer renderer_;
};

}  // namespace

std::unique_ptr<Terminal> OpenConsole() { return std::make_unique<WindowsTerminal>(); }

}  // namespace crv::platform
