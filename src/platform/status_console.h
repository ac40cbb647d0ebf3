// The terminal behind the process's standard error, as a status line drawn
// in place needs it: its width, and one line replaced or blanked where the
// cursor stands. Standard output is never touched, so what a command prints
// there stays the same whether or not a line is drawn.
#pragma once

#include <memory>
#include <string_view>

namespace crv::platform {

class StatusConsole {
 public:
  virtual ~StatusConsole() = default;

  // The columns of the terminal now (it may have been resized since the
  // last call); 0 when the terminal does not say.
  virtual int Columns() = 0;

  // Puts `line` at the start of the cursor's row in place of everything
  // there, the cursor after it. The caller keeps the line narrower than the
  // terminal, so that it never wraps.
  virtual void ShowLine(std::string_view line) = 0;

  // Blanks the cursor's row and puts the cursor at its start.
  virtual void ClearLine() = 0;
};

// The console of standard error, or null when standard error is not one (a
// file, a pipe, nothing).
std::unique_ptr<StatusConsole> OpenStatusConsole();

}  // namespace crv::platform
