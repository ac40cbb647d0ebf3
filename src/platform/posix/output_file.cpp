#include "platform/posix/output_file.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>

namespace crv::platform {
namespace {

// The signals that end a run which a user or a job's time limit stops.
constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP};

// The one file being written, as the signal handler sees it: the handler
// can reach nothing else, and reads only these atomics.
struct Written {
  std::atomic<int> fd{-1};
  std::atomic<int64_t> start_size{0};
  std::atomic<int64_t> start_position{0};
  std::atomic<int64_t> count{0};  // bytes written since the start or the last cut
  std::atomic<bool> kept{false};
  // A write or a cut is under way; it runs with the ending signals blocked
  // in its thread, so that the handler never waits for its own thread.
  std::atomic<bool> busy{false};
  // Set by the handler: no write starts any more.
  std::atomic<bool> stopping{false};
  std::atomic<bool> handled{false};  // a handler has taken the cut on itself
};
Written written;
struct sigaction before_us[NSIG] {};
bool handling[NSIG] = {};

// The size the file has if only this run wrote to it since it was opened.
int64_t SizeLeft() {
  const int64_t count = written.count.load();
  return count == 0 ? written.start_size.load() : written.start_position.load() + count;
}

// "<text><number>" into `out`, async-signal-safe; the end of the text.
char* Put(char* out, const char* text, int64_t number) {
  while (*text != '\0') *out++ = *text++;
  char digits[24];
  int n = 0;
  uint64_t value = number < 0 ? 0 : static_cast<uint64_t>(number);
  do {
    digits[n++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value > 0);
  while (n > 0) *out++ = digits[--n];
  return out;
}

// Why a file that holds `held` bytes is not cut, in `out` (room for 120
// bytes); its length.
size_t NotCutReason(char* out, int64_t held) {
  char* end = Put(out, "standard output holds ", held);
  end = Put(end, " bytes, not the ", SizeLeft());
  constexpr char kTail[] = " this run left in it; nothing was cut";
  std::memcpy(end, kTail, sizeof kTail - 1);
  return static_cast<size_t>(end - out) + sizeof kTail - 1;
}

// Cuts the file back when its size shows that only this run wrote to it,
// async-signal-safe. 0, or the errno of the failed call; -1: not cut because
// its size is `*held`.
int CutBack(int64_t* held) {
  if (written.count.load() == 0) return 0;  // nothing to take back
  const int fd = written.fd.load();
  struct stat st {};
  if (fstat(fd, &st) != 0) return errno;
  if (st.st_size != SizeLeft()) {
    *held = st.st_size;
    return -1;
  }
  if (ftruncate(fd, static_cast<off_t>(written.start_size.load())) != 0) return errno;
  // With O_APPEND the position follows the end by itself; without it the
  // next write would leave a hole where the cut bytes were.
  if (lseek(fd, static_cast<off_t>(written.start_position.load()), SEEK_SET) < 0) return errno;
  written.count.store(0);
  return 0;
}

void SayOnStandardError(const char* bytes, size_t size) {
  while (size > 0) {
    const ssize_t n = write(STDERR_FILENO, bytes, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // nothing can be done about a failed write now
    bytes += n;
    size -= static_cast<size_t>(n);
  }
}

// An ending signal while the file is written: the file is given back, then
// the process ends as it would have without this handler.
void CutBackAndEnd(int signal_number) {
  const int saved = errno;
  if (written.handled.exchange(true)) {
    // Another signal is being handled on another thread, and will end the
    // process.
    for (;;) pause();
  }
  written.stopping.store(true);
  while (written.busy.load()) {
    const timespec pause_for{0, 1000000};
    nanosleep(&pause_for, nullptr);
  }
  if (written.fd.load() >= 0 && !written.kept.load()) {
    int64_t held = 0;
    if (CutBack(&held) < 0) {
      char line[256];
      constexpr char kHead[] = "The partial output could not be taken back: ";
      std::memcpy(line, kHead, sizeof kHead - 1);
      size_t size = sizeof kHead - 1 + NotCutReason(line + sizeof kHead - 1, held);
      line[size++] = '\n';
      SayOnStandardError(line, size);
    }
  }
  errno = saved;
  sigaction(signal_number, &before_us[signal_number], nullptr);
  raise(signal_number);
}

// Runs a write or a cut with the ending signals held off in this thread and
// the handler kept waiting until it is done.
class Busy {
 public:
  Busy() {
    sigset_t ending;
    sigemptyset(&ending);
    for (int signal_number : kEndingSignals) sigaddset(&ending, signal_number);
    pthread_sigmask(SIG_BLOCK, &ending, &before_);
    written.busy.store(true);
    if (written.stopping.load()) {
      // The process is being ended by a handler on another thread, which
      // waits for no write but this one: none starts.
      written.busy.store(false);
      for (;;) pause();
    }
  }
  ~Busy() {
    written.busy.store(false);
    pthread_sigmask(SIG_SETMASK, &before_, nullptr);
  }
  Busy(const Busy&) = delete;
  Busy& operator=(const Busy&) = delete;

 private:
  sigset_t before_{};
};

std::unexpected<Error> SystemError(std::string_view op, int err) {
  return Fail(std::string(op) + " standard output: " + std::strerror(err));
}

class PosixOutputFile : public StandardOutputFile {
 public:
  PosixOutputFile(int fd, off_t start_size, off_t start_position) {
    written.start_size.store(start_size);
    written.start_position.store(start_position);
    written.count.store(0);
    written.kept.store(false);
    written.stopping.store(false);
    written.handled.store(false);
    written.fd.store(fd);
    struct sigaction ours {};
    ours.sa_handler = CutBackAndEnd;
    sigemptyset(&ours.sa_mask);
    for (int signal_number : kEndingSignals) sigaddset(&ours.sa_mask, signal_number);
    for (int signal_number : kEndingSignals) {
      struct sigaction current {};
      // A signal the process was started to ignore (nohup, a background
      // job) stays ignored.
      if (sigaction(signal_number, nullptr, &current) != 0 || current.sa_handler == SIG_IGN) {
        continue;
      }
      before_us[signal_number] = current;
      handling[signal_number] = sigaction(signal_number, &ours, nullptr) == 0;
    }
  }
  ~PosixOutputFile() override {
    for (int signal_number : kEndingSignals) {
      if (handling[signal_number]) sigaction(signal_number, &before_us[signal_number], nullptr);
      handling[signal_number] = false;
    }
    written.fd.store(-1);
  }
  PosixOutputFile(const PosixOutputFile&) = delete;
  PosixOutputFile& operator=(const PosixOutputFile&) = delete;

  Result<void> Write(std::string_view bytes) override {
    const int fd = written.fd.load();
    while (!bytes.empty()) {
      ssize_t n = 0;
      {
        const Busy busy;
        n = write(fd, bytes.data(), bytes.size());
        if (n > 0) written.count.fetch_add(n);
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return Fail(std::strerror(errno));
      bytes.remove_prefix(static_cast<size_t>(n));
    }
    return {};
  }

  Result<void> Restore() override {
    int64_t held = 0;
    int failed = 0;
    {
      const Busy busy;
      failed = CutBack(&held);
    }
    if (failed < 0) {
      char reason[128];
      return Fail(std::string(reason, NotCutReason(reason, held)));
    }
    if (failed > 0) return SystemError("truncate", failed);
    return {};
  }

  void Keep() override { written.kept.store(true); }
};

}  // namespace

std::unique_ptr<StandardOutputFile> OpenOutputFile(int fd) {
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return nullptr;
  const int flags = fcntl(fd, F_GETFL);
  if (flags < 0 || (flags & O_ACCMODE) == O_RDONLY) return nullptr;
  const off_t offset = lseek(fd, 0, SEEK_CUR);
  if (offset < 0) return nullptr;
  const bool appends = (flags & O_APPEND) != 0;
  // Written in the middle, the file's own bytes would be overwritten, and
  // no cut could bring them back.
  if (!appends && offset < st.st_size) return nullptr;
  // A file that may be written but not cut could not be given back: it is
  // tried once, where it cuts nothing.
  if (ftruncate(fd, st.st_size) != 0) return nullptr;
  return std::make_unique<PosixOutputFile>(fd, st.st_size, appends ? st.st_size : offset);
}

std::unique_ptr<StandardOutputFile> OpenStandardOutputFile() {
  return OpenOutputFile(STDOUT_FILENO);
}

}  // namespace crv::platform
