// The interactive terminal behind the process's standard input and output,
// as a masked prompt needs it: a raw input mode without echo, the key bytes
// one at a time, and plain writes.
#pragma once

#include <memory>
#include <optional>
#include <string_view>

#include "base/result.h"

namespace crv::platform {

class Terminal {
 public:
  virtual ~Terminal() = default;

  // Switches the input to raw mode: the terminal echoes nothing, edits no
  // line and delivers Ctrl-C and the other signal keys as characters. Fails,
  // leaving everything as it was, when the input is not a terminal or its
  // mode cannot be set. While raw, a signal that ends the process first puts
  // the mode back and writes `on_signal` (at most 64 bytes are kept).
  virtual Result<void> EnterRawMode(std::string_view on_signal) = 0;

  // Puts back the mode that EnterRawMode found; nothing happens when the
  // input is not raw. Destroying the terminal does the same.
  virtual void RestoreMode() = 0;

  // The next byte of key input; nullopt once the input has ended or fails.
  // Keys without a character arrive as escape sequences: ESC [ A, B, C, D
  // for the arrows up, down, right and left.
  virtual std::optional<unsigned char> ReadByte() = 0;

  // Writes the bytes in one piece as far as the output takes them; a failed
  // write is dropped, since nothing can be shown about it.
  virtual void Write(std::string_view bytes) = 0;
};

// The terminal of the process's standard input and standard output.
std::unique_ptr<Terminal> OpenConsole();

}  // namespace crv::platform
