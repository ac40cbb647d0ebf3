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

class WindowsOutputFile : public StandardOutputFile {
 public:
  WindowsOutputFile(HANDLE handle, LARGE_INTEGER start) : handle_(handle), start_(start) {}

  Result<void> Write(std::string_view bytes) override {
    while (!bytes.empty()) {
      const DWORD size = static_cast<DWORD>(std::min(bytes.size(), kLargestWrite));
      DWORD written = 0;
      if (!WriteFile(handle_, bytes.data(), size, &written, nullptr)) {
        return SystemError("write", GetLastError());
      }
      if (written == 0) return SystemError("write", ERROR_WRITE_FAULT);
      bytes.remove_prefix(written);
    }
    return {};
  }

  Result<void> Restore() override {
    if (!SetFilePointerEx(handle_, start_, nullptr, FILE_BEGIN)) {
      return SystemError("seek", GetLastError());
    }
    if (!SetEndOfFile(handle_)) return SystemError("truncate", GetLastError());
    return {};
  }

 private:
  HANDLE handle_;
  LARGE_INTEGER start_;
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
