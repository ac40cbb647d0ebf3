/*
 * Turns the answer of stat or lstat into a FileInfo; the two public functions differ just in the
 * call they hand to the shared helper, and so in whether a final symbolic link is followed.
 */
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "platform/fs.h"

namespace crv::platform {
namespace {

Result<FileInfo> InfoWith(int (*call)(const char*, struct stat*), const char* op,
                          const std::string& path) {
  struct stat st {};
  if (call(path.c_str(), &st) != 0) {
    return Fail(std::string(op) + " " + path + ": " + std::strerror(errno));
  }
  FileInfo info;
  if (S_ISREG(st.st_mode)) {
    info.kind = EntryKind::kFile;
  } else if (S_ISDIR(st.st_mode)) {
    info.kind = EntryKind::kFolder;
  } else if (S_ISLNK(st.st_mode)) {
    info.kind = EntryKind::kSymlink;
  }
  // Checked before the cast, which would turn a negative size into a huge unsigned one.
  info.size = st.st_size > 0 ? static_cast<uint64_t>(st.st_size) : 0;
  return info;
}

}  // namespace

Result<FileInfo> StatInfo(const std::string& path) { return InfoWith(&stat, "stat", path); }

Result<FileInfo> LstatInfo(const std::string& path) { return InfoWith(&lstat, "lstat", path); }

}  // namespace crv::platform
