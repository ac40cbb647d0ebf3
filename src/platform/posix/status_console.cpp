#include "platform/status_console.h"

#include <errno.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <string>

namespace crv::platform {
namespace {

// Back to the first column, then erase to the end of the row: every
// terminal the program meets knows these two, and a line that was longer
// leaves nothing behind.
constexpr std::string_view kLineStart = "\r";
constexpr std::string_view kEraseToEnd = "\x1b[K";

class TerminalStatusConsole : public StatusConsole {
 public:
  int Columns() override {
    struct winsize size {};
    if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) != 0) return 0;
    return size.ws_col;
  }

  void ShowLine(std::string_view line) override {
    std::string bytes;
    bytes.reserve(kLineStart.size() + line.size() + kEraseToEnd.size());
    bytes.append(kLineStart).append(line).append(kEraseToEnd);
    WriteAll(bytes);
  }

  void ClearLine() override { WriteAll(std::string(kLineStart).append(kEraseToEnd)); }

 private:
  // In one write where the terminal takes it, so the line never shows half
  // drawn; a failed write is dropped, since nothing can be shown about it.
  static void WriteAll(std::string_view bytes) {
    while (!bytes.empty()) {
      const ssize_t n = write(STDERR_FILENO, bytes.data(), bytes.size());
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return;
      bytes.remove_prefix(static_cast<size_t>(n));
    }
  }
};

}  // namespace

std::unique_ptr<StatusConsole> OpenStatusConsole() {
  if (!isatty(STDERR_FILENO)) return nullptr;
  return std::make_unique<TerminalStatusConsole>();
}

}  // namespace crv::platform
