// One line of status on standard error, redrawn in place while a long
// command works. It is drawn only where it can be taken back: on a terminal
// that is not a dumb one.
// Anywhere else it draws nothing, so a pipe, a file or a script sees the
// command's output exactly as if the line did not exist.
#pragma once

#include <cstddef>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>

#include "platform/status_console.h"
#include "platform/system.h"

namespace crv::cmd {

class StatusLine {
 public:
  // `out` is the command's standard output: it is flushed before each
  // drawing, so that on a terminal showing both, what the command printed
  // comes before the line and never after it on the same row.
  StatusLine(platform::System& system, std::ostream& out);
  ~StatusLine() { Clear(); }
  StatusLine(const StatusLine&) = delete;
  StatusLine& operator=(const StatusLine&) = delete;

  // Whether anything will ever be drawn.
  bool Live() const { return console_ != nullptr; }

  // Shows `text` in place of the line shown before, its middle cut out when
  // the terminal is too narrow. The same text twice in a row is drawn once.
  void Show(std::string_view text);

  // Takes the line away, leaving the cursor where the line began; nothing
  // happens when none is shown. Call it before printing anything else.
  void Clear();

 private:
  std::unique_ptr<platform::StatusConsole> console_;
  std::ostream& out_;
  std::string shown_;  // the text on the screen; empty when none
};

// `text` in at most `width` characters: when longer, its middle gives way to
// "..." so that both ends stay readable. Characters are counted as UTF-8 and
// never cut in two.
std::string ElideMiddle(std::string_view text, size_t width);

}  // namespace crv::cmd
