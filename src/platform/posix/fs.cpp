/*
 * Implements the file operations on POSIX calls, turning failures into errors of the form
 * "operation path: reason". Reading goes through a checked descriptor or an input file object that
 * owns it, and locks are held by objects whose destruction releases them. Replacing a file follows
 * a fixed order: write a temporary file, sync it, rename it over the target, clear away
 * temporaries of dead processes, then sync the folder. Interrupted reads, writes and lock waits
 * are repeated.
 */
#include "platform/fs.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <random>

#include "platform/temp_name.h"

namespace crv::platform {
namespace {

// Takes the error number as a value, so callers can save errno before a cleanup call such as close
// changes it.
std::unexpected<Error> SystemError(std::string_view op, const std::string& path, int err) {
  return Fail(std::string(op) + " " + path + ": " + std::strerror(err));
}

EntryKind KindOf(const struct stat& st) {
  if (S_ISREG(st.st_mode)) return EntryKind::kFile;
  if (S_ISDIR(st.st_mode)) return EntryKind::kFolder;
  if (S_ISLNK(st.st_mode)) return EntryKind::kSymlink;
  return EntryKind::kOther;
}

Result<EntryKind> StatWith(int (*call)(const char*, struct stat*), std::string_view op,
                           const std::string& path) {
  struct stat st {};
  if (call(path.c_str(), &st) != 0) {
    // ENOTDIR means that part of the path is a file, so nothing can exist below it: file.txt/x is
    // missing just as an absent name is.
    if (errno == ENOENT || errno == ENOTDIR) return EntryKind::kMissing;
    return SystemError(op, path, errno);
  }
  return KindOf(st);
}

// Owns the descriptor and closes it when destroyed; it cannot be copied, as two owners would close
// it twice.
class PosixInputFile : public InputFile {
 public:
  PosixInputFile(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
  ~PosixInputFile() override { close(fd_); }
  PosixInputFile(const PosixInputFile&) = delete;
  PosixInputFile& operator=(const PosixInputFile&) = delete;

  // May return fewer bytes than asked for; zero means the end of the file when size is not zero.
  Result<size_t> Read(char* buffer, size_t size) override {
    for (;;) {
      ssize_t n = read(fd_, buffer, size);
      if (n >= 0) return static_cast<size_t>(n);
      if (errno != EINTR) return SystemError("read", path_, errno);
    }
  }

 private:
  int fd_;
  std::string path_;
};

// write may take just part of the bytes, so the rest is offered again: if 4096 of 10000 are taken,
// the next call gets 5904. The path serves the error message alone.
Result<void> WriteAll(int fd, std::string_view bytes, const std::string& path) {
  while (!bytes.empty()) {
    ssize_t n = write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return SystemError("write", path, errno);
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return {};
}

// The process id in the name lets a later replacement tell whether the temporary's owner still
// runs.
std::string NewTempName(const std::string& path) {
  static std::mt19937_64 rng{std::random_device{}()};
  return TempNameFor(path, static_cast<uint64_t>(getpid()), rng() % 1000000000);
}

bool ProcessIsGone(uint64_t pid) {
  // kill treats 0 and negative ids as process groups, and a larger number could turn negative in
  // pid_t, so such ids are reported as not gone and their files stay.
  if (pid == 0 || pid > static_cast<uint64_t>(INT32_MAX)) return false;
  // EPERM means a live process of another user: only ESRCH says it is gone.
  return kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
}

void RemoveStaleTemporaries(const std::string& path) {
  const size_t cut = path.find_last_of('/');
  const std::string folder = cut == std::string::npos ? "." : path.substr(0, cut + 1);
  const std::string_view base =
      cut == std::string::npos ? std::string_view(path) : std::string_view(path).substr(cut + 1);
  auto names = ListFolder(folder);
  // Cleaning up is best effort: failing to list or unlink does not fail the replacement, which is
  // already in place.
  if (!names) return;
  const uint64_t own = static_cast<uint64_t>(getpid());
  for (const std::string& name : *names) {
    const auto owner = TempFileOwner(name, base);
    // Files of this process are spared, since another thread may be in the middle of a save.
    if (owner && *owner != own && ProcessIsGone(*owner)) unlink((folder + name).c_str());
  }
}

// The rename lives in the folder's own data: until the folder is synced, a
// power cut may bring back the old name. File systems that cannot sync a
// folder say so with EINVAL; there is nothing more to do on those.
Result<void> SyncFolderOf(const std::string& path) {
  const size_t cut = path.find_last_of('/');
  // A bare name lies in ".", "/a" in "/", and "/a/b" in "/a".
  const std::string folder = cut == std::string::npos ? "." : cut == 0 ? "/" : path.substr(0, cut);
  int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return SystemError("open", folder, errno);
  const int synced = fsync(fd);
  const int err = errno;
  close(fd);
  if (synced != 0 && err != EINVAL && err != ENOTSUP) return SystemError("sync", folder, err);
  return {};
}

// Opens `path` for reading without waiting for a writer, should it be a pipe.
Result<int> OpenRegular(const std::string& path) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return SystemError("open", path, errno);
  struct stat st {};
  if (fstat(fd, &st) != 0) {
    const int err = errno;
    close(fd);
    return SystemError("stat", path, err);
  }
  // Asked of the open descriptor and not of the path, so what is checked is what will be read,
  // even if the path is changed meanwhile.
  if (!S_ISREG(st.st_mode)) {
    close(fd);
    return Fail("open " + path + ": not a regular file");
  }
  // Regular files never block; clearing the flag keeps reads plain.
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}

class PosixFileLock : public FileLock {
 public:
  explicit PosixFileLock(int fd) : fd_(fd) {}
  ~PosixFileLock() override { close(fd_); }  // closing releases the lock
  PosixFileLock(const PosixFileLock&) = delete;
  PosixFileLock& operator=(const PosixFileLock&) = delete;

 private:
  int fd_;
};

}  // namespace

Result<EntryKind> StatPath(const std::string& path) { return StatWith(&stat, "stat", path); }

Result<std::vector<std::string>> ListFolder(const std::string& path) {
  DIR* dir = opendir(path.c_str());
  if (dir == nullptr) return SystemError("open", path, errno);
  std::vector<std::string> names;
  // readdir returns null both at the end and on failure; errno tells them apart only if it was
  // zero before the call, hence the reset here and after each entry.
  errno = 0;
  while (struct dirent* entry = readdir(dir)) {
    std::string_view name = entry->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
    errno = 0;
  }
  int err = errno;
  closedir(dir);
  if (err != 0) return SystemError("readdirent", path, err);
  return names;
}

// Makes missing parents first by calling itself: for "a/b/c" with just "a" there, it climbs to
// "a", then makes "a/b" and "a/b/c". If a later step fails, folders already made stay.
Result<void> MakeFolders(const std::string& path, unsigned mode) {
  if (path.empty()) return {};
  auto kind = StatPath(path);
  if (kind && *kind == EntryKind::kFolder) return {};
  if (kind && *kind != EntryKind::kMissing) return Fail("mkdir " + path + ": not a directory");
  size_t cut = path.find_last_of('/');
  if (cut != std::string::npos && cut > 0) {
    auto parent = MakeFolders(path.substr(0, cut), mode);
    if (!parent) return parent;
  }
  // EEXIST is accepted because another process may make the folder between the check above and
  // this call.
  if (mkdir(path.c_str(), mode) != 0 && errno != EEXIST) return SystemError("mkdir", path, errno);
  return {};
}

Result<std::string> ReadRegularFile(const std::string& path, size_t max_bytes) {
  auto fd = OpenRegular(path);
  if (!fd) return std::unexpected(fd.error());
  // Takes over the descriptor, which is thus closed on every way out.
  PosixInputFile file(*fd, path);
  return ReadToEnd(file, path, max_bytes);
}

Result<void> ReplaceFile(const std::string& path, std::string_view bytes, unsigned mode) {
  // An existing file keeps its permission bits; a new one gets `mode`.
  struct stat existing {};
  if (stat(path.c_str(), &existing) == 0 && S_ISREG(existing.st_mode))
    mode = existing.st_mode & 07777;

  const std::string temp = NewTempName(path);
  // O_EXCL makes the open fail if the name is taken, so another save's temporary is not
  // overwritten.
  int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
  if (fd < 0) return SystemError("open", path, errno);
  // The error is built before this runs, so unlink cannot disturb the errno it reports.
  auto fail = [&](std::unexpected<Error> error) -> Result<void> {
    unlink(temp.c_str());
    return error;
  };
  if (auto written = WriteAll(fd, bytes, path); !written) {
    close(fd);
    return fail(std::unexpected(written.error()));
  }
  // Synced before the rename; otherwise a power cut could leave the target's name on a file whose
  // bytes did not reach the disk.
  if (fsync(fd) != 0) {
    int err = errno;
    close(fd);
    return fail(SystemError("sync", path, err));
  }
  if (close(fd) != 0) return fail(SystemError("close", path, errno));
  // rename swaps the file in one step: a reader opening the path gets the old contents or the new,
  // not a mixture.
  if (rename(temp.c_str(), path.c_str()) != 0) return fail(SystemError("rename", path, errno));
  RemoveStaleTemporaries(path);
  // An error from here means the new contents are in place but may not outlast a power cut.
  return SyncFolderOf(path);
}

Result<std::unique_ptr<FileLock>> LockFile(const std::string& path, unsigned mode) {
  int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, mode);
  if (fd < 0) return SystemError("open", path, errno);
  // Owns the descriptor from here on, so the error returns below close it too.
  auto lock = std::make_unique<PosixFileLock>(fd);
  struct stat st {};
  if (fstat(fd, &st) != 0) return SystemError("stat", path, errno);
  if (!S_ISREG(st.st_mode)) return Fail("open " + path + ": not a regular file");
  // Waits without a time limit until other holders let go.
  while (flock(fd, LOCK_EX) != 0) {
    if (errno != EINTR) return SystemError("lock", path, errno);
  }
  return std::unique_ptr<FileLock>(std::move(lock));
}

// O_APPEND moves to the current end at each write. If writing fails midway, the bytes already
// added stay.
Result<void> AppendToFile(const std::string& path, std::string_view bytes, unsigned mode) {
  int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, mode);
  if (fd < 0) return SystemError("open", path, errno);
  Result<void> written = WriteAll(fd, bytes, path);
  // A failed write is the earlier error, so it is reported in preference to one from close.
  if (close(fd) != 0 && written) return SystemError("close", path, errno);
  return written;
}

// Does not check the type, unlike OpenRegular: a folder opens here and fails at the first Read.
Result<std::unique_ptr<InputFile>> OpenForReading(const std::string& path) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return SystemError("open", path, errno);
  return std::unique_ptr<InputFile>(new PosixInputFile(fd, path));
}

}  // namespace crv::platform
