#include "platform/status_console.h"

#include <errno.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>
#include <string>

namespace crv::platform {
namespace {

// Back to the first column, then erase to the end of the row: every
// terminal the program meets knows these two, and a line that was longer
// leaves nothing behind.
constexpr std::string_view kLineStart = "\r";
constexpr std::string_view kEraseToEnd = "\x1b[K";

// Whether a line stands on the terminal now, for the interrupt handler,
// which can reach nothing else.
std::atomic<bool> line_shown{false};
struct sigaction before_us {};

// Ctrl-C while a line is shown: the line is taken away first, so the shell's
// prompt does not come up behind it, then the process ends as it would have
// without this handler, by the same signal.
void EraseAndEnd(int signal_number) {
  if (line_shown.load()) {
    const int saved = errno;
    const ssize_t written = write(STDERR_FILENO, "\r\x1b[K", 4);
    static_cast<void>(written);  // nothing can be done about a failed write now
    errno = saved;
  }
  sigaction(signal_number, &before_us, nullptr);
  raise(signal_number);
}

class TerminalStatusConsole : public StatusConsole {
 public:
  TerminalStatusConsole() {
    struct sigaction ours {};
    ours.sa_handler = EraseAndEnd;
    sigemptyset(&ours.sa_mask);
    struct sigaction current {};
    // An interrupt the process was started to ignore stays ignored.
    if (sigaction(SIGINT, nullptr, &current) != 0 || current.sa_handler == SIG_IGN) return;
    before_us = current;
    handling_ = sigaction(SIGINT, &ours, nullptr) == 0;
  }
  ~TerminalStatusConsole() override {
    if (handling_) sigaction(SIGINT, &before_us, nullptr);
    line_shown.store(false);
  }
  TerminalStatusConsole(const TerminalStatusConsole&) = delete;
  TerminalStatusConsole& operator=(const TerminalStatusConsole&) = delete;

  int Columns() override {
    struct winsize size {};
    if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) != 0) return 0;
    return size.ws_col;
  }

  void ShowLine(std::string_view line) override {
    std::string bytes;
    bytes.reserve(kLineStart.size() + line.size() + kEraseToEnd.size());
    bytes.append(kLineStart).append(line).append(kEraseToEnd);
    line_shown.store(true);
    WriteAll(bytes);
  }

  void ClearLine() override {
    WriteAll(std::string(kLineStart).append(kEraseToEnd));
    line_shown.store(false);
  }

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

  bool handling_ = false;
};

}  // namespace

std::unique_ptr<StatusConsole> OpenStatusConsole() {
  if (!isatty(STDERR_FILENO)) return nullptr;
  return std::make_unique<TerminalStatusConsole>();
}

}  // namespace crv::platform
