// The files a command reads and writes, behind one interface: the program
// hands commands the real file system, tests an in-memory one that can be
// made to fail. Error texts name the operation and the path, then the
// system's reason: "open /x/config.js: No such file or directory".
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace crv::platform {

enum class EntryKind { kMissing, kFile, kFolder, kSymlink, kOther };

// The kind and size of a file-system entry, for walks that need both.
struct FileInfo {
  EntryKind kind = EntryKind::kOther;
  uint64_t size = 0;  // bytes of a file; meaningless for other kinds
};

// Held while a stored file is read, changed and written back. Released when
// destroyed.
class FileLock {
 public:
  virtual ~FileLock() = default;
};

// A file opened for reading in chunks; closed when destroyed.
class InputFile {
 public:
  virtual ~InputFile() = default;
  // Reads up to `size` bytes; 0 means the end of the file.
  virtual Result<size_t> Read(char* buffer, size_t size) = 0;
};

class FileSystem {
 public:
  virtual ~FileSystem() = default;

  // The kind of the entry at `path`, following symbolic links. A missing
  // entry is kMissing, not an error; other failures (access denied) are
  // errors.
  virtual Result<EntryKind> Stat(const std::string& path) = 0;
  // Follows symbolic links. Unlike Stat, a missing entry is an error:
  // "stat /x/a: No such file or directory".
  virtual Result<FileInfo> StatInfo(const std::string& path) = 0;
  // As StatInfo without following links: a link answers kSymlink.
  virtual Result<FileInfo> LstatInfo(const std::string& path) = 0;
  // The names in a folder (without "." and ".."), in the order the system
  // gives, which callers must not rely on.
  virtual Result<std::vector<std::string>> ListFolder(const std::string& path) = 0;
  // Creates the folder and every missing parent with the given permission
  // bits.
  virtual Result<void> MakeFolders(const std::string& path, unsigned mode) = 0;
  // The whole content of a regular file of at most `max_bytes` bytes, for
  // files that other programs or users may have put in place. Anything else
  // (a pipe, a device, a folder, or a link to one) is refused at once
  // instead of blocking or reading forever; a longer file is refused after
  // reading at most one byte past the limit.
  virtual Result<std::string> ReadRegularFile(const std::string& path, size_t max_bytes) = 0;
  // Replaces the file's content whole: writes a temporary file beside it,
  // flushes it to disk, renames it over `path` and flushes the folder, so the
  // new name survives a power cut (on Windows the rename writes through). On
  // a failure before the rename the earlier content stays untouched and the
  // temporary file is removed; a folder that cannot be flushed is reported
  // with the new content already in place. A file created new gets `mode`
  // (less the umask). After a successful save, temporary files that earlier
  // saves of `path` left behind when their process died are removed (best
  // effort); those of live processes stay.
  virtual Result<void> ReplaceFile(const std::string& path, std::string_view bytes,
                                   unsigned mode) = 0;
  // Takes the exclusive lock of the lock file `path` (created with `mode`,
  // less the umask, when missing), waiting while another process holds it.
  // The lock file is never removed: removing it would let two processes lock
  // two files of one name.
  virtual Result<std::unique_ptr<FileLock>> LockFile(const std::string& path, unsigned mode) = 0;
  // May be called from several threads at once.
  virtual Result<std::unique_ptr<InputFile>> OpenForReading(const std::string& path) = 0;
};

// The machine's own file system; lives as long as the process.
FileSystem& RealFileSystem();

}  // namespace crv::platform
