#include "platform/posix/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace crv::platform {
namespace {

std::unexpected<Error> SystemError(std::string_view op, int err) {
  return Fail(std::string(op) + " standard output: " + std::strerror(err));
}

class PosixOutputFile : public StandardOutputFile {
 public:
  PosixOutputFile(int fd, off_t start_size, off_t start_offset)
      : fd_(fd), start_size_(start_size), start_offset_(start_offset) {}

  Result<void> Write(std::string_view bytes) override {
    while (!bytes.empty()) {
      const ssize_t n = write(fd_, bytes.data(), bytes.size());
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return SystemError("write", errno);
      bytes.remove_prefix(static_cast<size_t>(n));
    }
    return {};
  }

  Result<void> Restore() override {
    if (ftruncate(fd_, start_size_) != 0) return SystemError("truncate", errno);
    // With O_APPEND the position follows the end by itself; without it the
    // next write would leave a hole where the cut bytes were.
    if (lseek(fd_, start_offset_, SEEK_SET) < 0) return SystemError("seek", errno);
    return {};
  }

 private:
  int fd_;
  off_t start_size_;
  off_t start_offset_;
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
