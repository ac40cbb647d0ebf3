#include "platform/windows/output_file.h"

#include <algorithm>
#include <string>

#include "platform/windows/wide.h"

namespace crv::platform {
namespace {

std::unexpected<Error> SystemError(std::string_view op, DWORD code) {
  return Fail(std::string(op) + " standard output: " + SystemErrorText(code));
}

// WriteFile takes a DWORD count.
constexpr size_t kLargestWrite = size_t{1} << 30;

// The one file being written, shared with the console control handler,
// which the system calls on a thread of its own. Every write and cut holds
// the lock; the handler takes it and never lets it go, so that no byte is
// written after its cut while the process ends.
SRWLOCK lock = SRWLOCK_INIT;
struct Written {
  HANDLE handle = nullptr;  // null: none
  LARGE_INTEGER start{};
  LONGLONG count = 0;  // bytes written since the start or the last cut
  bool kept = false;
};
Written written;

// The size the file has if only this run wrote to it since it was opened.
LONGLONG SizeLeft() {
  return written.count == 0 ? written.start.QuadPart : written.start.QuadPart + written.count;
}

std::string NotCutReason(LONGLONG held) {
  return "standard output holds " + std::to_string(held) + " bytes, not the " +
         std::to_string(SizeLeft()) + " this run left in it; nothing was cut";
}

// Cuts the file back when its size shows that only this run wrote to it;
// the lock is held. 0 or the failed call's error code; ERROR_FILE_INVALID
// and `*held`: not cut because its size is `*held`.
DWORD CutBack(LONGLONG* held) {
  if (written.count == 0) return 0;  // nothing to take back
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(written.handle, &size)) return GetLastError();
  if (size.QuadPart != SizeLeft()) {
    *held = size.QuadPart;
    return ERROR_FILE_INVALID;
  }
  if (!SetFilePointerEx(written.handle, written.start, nullptr, FILE_BEGIN) ||
      !SetEndOfFile(written.handle)) {
    return GetLastError();
  }
  written.count = 0;
  return 0;
}

// Ctrl-C, Ctrl-Break or the console being closed while the file is
// written: the file is given back, then the handling goes on to the
// system's, which ends the process as it would have without this handler.
BOOL WINAPI CutBackOnInterrupt(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT) {
    return FALSE;
  }
  AcquireSRWLockExclusive(&lock);  // for good: the process is ending
  LONGLONG held = 0;
  if (written.handle != nullptr && !written.kept && CutBack(&held) == ERROR_FILE_INVALID) {
    const std::string line =
        "The partial output could not be taken back: " + NotCutReason(held) + "\n";
    DWORD done = 0;
    WriteFile(GetStdHandle(STD_ERROR_HANDLE), line.data(), static_cast<DWORD>(line.size()), &done,
              nullptr);
  }
  return FALSE;
}

class Locked {
 public:
  Locked() { AcquireSRWLockExclusive(&lock); }
  ~Locked() { ReleaseSRWLockExclusive(&lock); }
  Locked(const Locked&) = delete;
  Locked& operator=(const Locked&) = delete;
};

class WindowsOutputFile : public StandardOutputFile {
 public:
  WindowsOutputFile(HANDLE handle, LARGE_INTEGER start) {
    {
      const Locked locked;
      written = Written{handle, start, 0, false};
    }
    handling_ = SetConsoleCtrlHandler(CutBackOnInterrupt, TRUE) != 0;
  }
  ~WindowsOutputFile() override {
    if (handling_) SetConsoleCtrlHandler(CutBackOnInterrupt, FALSE);
    const Locked locked;
    written = Written{};
  }
  WindowsOutputFile(const WindowsOutputFile&) = delete;
  WindowsOutputFile& operator=(const WindowsOutputFile&) = delete;

  Result<void> Write(std::string_view bytes) override {
    while (!bytes.empty()) {
      const DWORD size = static_cast<DWORD>(std::min(bytes.size(), kLargestWrite));
      DWORD done = 0;
      DWORD failure = 0;
      {
        const Locked locked;
        if (!WriteFile(written.handle, bytes.data(), size, &done, nullptr)) {
          failure = GetLastError();
        }
        written.count += done;
      }
      if (failure != 0) return Fail(SystemErrorText(failure));
      if (done == 0) return Fail(SystemErrorText(ERROR_WRITE_FAULT));
      bytes.remove_prefix(done);
    }
    return {};
  }

  Result<void> Restore() override {
    const Locked locked;
    LONGLONG held = 0;
    const DWORD failure = CutBack(&held);
    if (failure == ERROR_FILE_INVALID) return Fail(NotCutReason(held));
    if (failure != 0) return SystemError("truncate", failure);
    return {};
  }

  void Keep() override {
    const Locked locked;
    written.kept = true;
  }

 private:
  bool handling_ = false;
};

}  // namespace

std::unique_ptr<StandardOutputFile> OpenOutputFile(HANDLE handle) {
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return nullptr;
  if (GetFileType(handle) != FILE_TYPE_DISK) return nullptr;
  LARGE_INTEGER size{};
  LARGE_INTEGER position{};
  LARGE_INTEGER zero{};
  if (!GetFileSizeEx(handle, &size) || !SetFilePointerEx(handle, zero, &position, FILE_CURRENT)) {
    return nullptr;
  }
  // Written in the middle, the file's own bytes would be overwritten, and
  // no cut could bring them back.
  if (position.QuadPart != size.QuadPart) return nullptr;
  // A handle that may write but not cut (seen with inherited handles under
  // Wine) could not give the file back: it is tried once, where it cuts
  // nothing.
  if (!SetEndOfFile(handle)) return nullptr;
  return std::make_unique<WindowsOutputFile>(handle, size);
}

std::unique_ptr<StandardOutputFile> OpenStandardOutputFile() {
  return OpenOutputFile(GetStdHandle(STD_OUTPUT_HANDLE));
}

}  // namespace crv::platform
