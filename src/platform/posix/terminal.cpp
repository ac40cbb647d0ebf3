#include "platform/terminal.h"

#include <errno.h>
#include <pthread.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <string>

#include "platform/posix/terminal_fds.h"

namespace crv::platform {
namespace {

// Signals whose usual effect ends the process: while the input is raw each of
// them first puts the terminal back, so the user's shell is not left without
// echo. Ctrl-C cannot raise SIGINT in raw mode, but kill(1) still can.
constexpr int kEndingSignals[] = {SIGHUP,  SIGINT,  SIGQUIT, SIGTERM,
                                  SIGPIPE, SIGALRM, SIGUSR1, SIGUSR2};
constexpr size_t kSignalCount = std::size(kEndingSignals);
constexpr size_t kOnSignalCapacity = 64;

// What the signal handler needs. Changed only while the ending signals are
// blocked in the changing thread and `g_active` is 0, so the handler never
// sees it half written.
struct RawState {
  int in_fd = -1;
  int out_fd = -1;
  struct termios saved {};
  char on_signal[kOnSignalCapacity] = {};
  size_t on_signal_size = 0;
  struct sigaction previous[kSignalCount] = {};
  bool installed[kSignalCount] = {};
};
RawState g_raw;
volatile sig_atomic_t g_active = 0;

sigset_t EndingSignalSet() {
  sigset_t set;
  sigemptyset(&set);
  for (int sig : kEndingSignals) sigaddset(&set, sig);
  return set;
}

// Blocks the ending signals in this thread for the life of the object.
class SignalBlock {
 public:
  SignalBlock() {
    sigset_t set = EndingSignalSet();
    pthread_sigmask(SIG_BLOCK, &set, &old_);
  }
  ~SignalBlock() { pthread_sigmask(SIG_SETMASK, &old_, nullptr); }
  SignalBlock(const SignalBlock&) = delete;
  SignalBlock& operator=(const SignalBlock&) = delete;

 private:
  sigset_t old_;
};

void PutBackHandlers() {
  for (size_t i = 0; i < kSignalCount; ++i) {
    if (g_raw.installed[i]) sigaction(kEndingSignals[i], &g_raw.previous[i], nullptr);
    g_raw.installed[i] = false;
  }
}

// Only async-signal-safe calls here.
void OnEndingSignal(int sig) {
  int saved_errno = errno;
  if (g_active != 0) {
    g_active = 0;
    tcsetattr(g_raw.in_fd, TCSANOW, &g_raw.saved);
    if (g_raw.on_signal_size > 0 &&
        write(g_raw.out_fd, g_raw.on_signal, g_raw.on_signal_size) < 0) {
      // Nothing more can be done for the screen.
    }
    PutBackHandlers();
  }
  // Blocked until this handler returns; then the earlier disposition (as a
  // rule the default one, which ends the process) takes it.
  raise(sig);
  errno = saved_errno;
}

void InstallHandlers() {
  struct sigaction ours {};
  ours.sa_handler = &OnEndingSignal;
  ours.sa_mask = EndingSignalSet();
  for (size_t i = 0; i < kSignalCount; ++i) {
    struct sigaction previous {};
    if (sigaction(kEndingSignals[i], nullptr, &previous) != 0) continue;
    // A signal the process ignores (nohup) stays ignored.
    if (!(previous.sa_flags & SA_SIGINFO) && previous.sa_handler == SIG_IGN) continue;
    g_raw.previous[i] = previous;
    g_raw.installed[i] = sigaction(kEndingSignals[i], &ours, nullptr) == 0;
  }
}

class PosixTerminal : public Terminal {
 public:
  PosixTerminal(int in_fd, int out_fd) : in_fd_(in_fd), out_fd_(out_fd) {}
  ~PosixTerminal() override { RestoreMode(); }
  PosixTerminal(const PosixTerminal&) = delete;
  PosixTerminal& operator=(const PosixTerminal&) = delete;

  Result<void> EnterRawMode(std::string_view on_signal) override {
    if (raw_) return {};
    if (!isatty(in_fd_)) return Fail("input is not a terminal");
    struct termios saved {};
    if (tcgetattr(in_fd_, &saved) != 0) return Fail(std::string("tcgetattr: ") + strerror(errno));
    struct termios raw = saved;
    raw.c_iflag &= ~(BRKINT | ICRNL | INLCR | IGNCR | ISTRIP | IXON | PARMRK);
    raw.c_lflag &= ~(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;

    SignalBlock block;
    if (g_active != 0) return Fail("another prompt holds the terminal");
    g_raw.in_fd = in_fd_;
    g_raw.out_fd = out_fd_;
    g_raw.saved = saved;
    g_raw.on_signal_size = std::min(on_signal.size(), kOnSignalCapacity);
    std::memcpy(g_raw.on_signal, on_signal.data(), g_raw.on_signal_size);
    InstallHandlers();
    g_active = 1;
    // The call succeeds when any part of the change took, so the result is
    // read back: a terminal that would still echo is not used at all.
    std::string failure;
    struct termios now {};
    if (tcsetattr(in_fd_, TCSADRAIN, &raw) != 0 || tcgetattr(in_fd_, &now) != 0) {
      failure = strerror(errno);
    } else if ((now.c_lflag & (ECHO | ICANON | ISIG)) != 0) {
      failure = "the terminal kept its echo";
    }
    if (!failure.empty()) {
      tcsetattr(in_fd_, TCSADRAIN, &saved);
      g_active = 0;
      PutBackHandlers();
      return Fail("cannot switch the terminal to raw mode: " + failure);
    }
    raw_ = true;
    return {};
  }

  void RestoreMode() override {
    if (!raw_) return;
    raw_ = false;
    SignalBlock block;
    // A handler that chained to an earlier one may have put the mode back.
    if (g_active == 0) return;
    tcsetattr(in_fd_, TCSADRAIN, &g_raw.saved);
    g_active = 0;
    PutBackHandlers();
  }

  std::optional<unsigned char> ReadByte() override {
    for (;;) {
      unsigned char byte = 0;
      ssize_t n = read(in_fd_, &byte, 1);
      if (n == 1) return byte;
      if (n < 0 && errno == EINTR) continue;
      return std::nullopt;
    }
  }

  void Write(std::string_view bytes) override {
    while (!bytes.empty()) {
      ssize_t n = write(out_fd_, bytes.data(), bytes.size());
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return;
      bytes.remove_prefix(static_cast<size_t>(n));
    }
  }

 private:
  int in_fd_;
  int out_fd_;
  bool raw_ = false;
};

}  // namespace

std::unique_ptr<Terminal> OpenTerminalOnFds(int in_fd, int out_fd) {
  return std::make_unique<PosixTerminal>(in_fd, out_fd);
}

std::unique_ptr<Terminal> OpenConsole() { return OpenTerminalOnFds(STDIN_FILENO, STDOUT_FILENO); }

}  // namespace crv::platform
