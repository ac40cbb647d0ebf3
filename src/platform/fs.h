// File-system calls. Error texts name the operation and the path, then the
// system's reason: "open /x/config.js: No such file or directory".
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace crv::platform {

enum class EntryKind { kMissing, kFile, kFolder, kSymlink, kOther };

// The kind of the entry at `path`, following symbolic links. A missing entry
// is kMissing, not an error; other failures (access denied) are errors.
Result<EntryKind> StatPath(const std::string& path);

// As StatPath, but a symbolic link answers kSymlink.
Result<EntryKind> LstatPath(const std::string& path);

// The names in a folder (without "." and ".."), in the order the system gives.
Result<std::vector<std::string>> ListFolder(const std::string& path);

// Creates the folder and every missing parent with the given permission bits.
Result<void> MakeFolders(const std::string& path, unsigned mode);

// The whole content of a file.
Result<std::string> ReadWholeFile(const std::string& path);

// The whole content of a regular file of at most `max_bytes` bytes, for files
// that other programs or users may have put in place. Anything else (a pipe,
// a device, a folder, or a link to one) is refused at once instead of
// blocking or reading forever; a longer file is refused after reading at most
// one byte past the limit.
Result<std::string> ReadRegularFile(const std::string& path, size_t max_bytes);

// Replaces the file's content whole: writes a temporary file beside it,
// flushes it to disk, renames it over `path` and flushes the folder, so the
// new name survives a power cut (on Windows the rename writes through). On a
// failure before the rename the earlier content stays untouched and the
// temporary file is removed; a folder that cannot be flushed is reported
// with the new content already in place. A file created new gets `mode`
// (less the umask). After a successful save, temporary files that earlier
// saves of `path` left behind when their process died are removed (best
// effort); those of live processes stay.
Result<void> ReplaceFile(const std::string& path, std::string_view bytes, unsigned mode);

// Held while a stored file is read, changed and written back. Released when
// destroyed.
class FileLock {
 public:
  virtual ~FileLock() = default;
};

// Takes the exclusive lock of the lock file `path` (created with `mode`, less
// the umask, when missing), waiting while another process holds it. The lock
// file is never removed: removing it would let two processes lock two files
// of one name.
Result<std::unique_ptr<FileLock>> LockFile(const std::string& path, unsigned mode);

// Appends `bytes` at the end of the file in one write, creating it with
// `mode` (less the umask) when it is missing. Meant for log lines; a line
// appended by another process at the same time is never interleaved.
Result<void> AppendToFile(const std::string& path, std::string_view bytes, unsigned mode);

// A file opened for reading in chunks; closed when destroyed.
class InputFile {
 public:
  virtual ~InputFile() = default;
  // Reads up to `size` bytes; 0 means the end of the file.
  virtual Result<size_t> Read(char* buffer, size_t size) = 0;
};

Result<std::unique_ptr<InputFile>> OpenForReading(const std::string& path);

// Reads `file` (opened from `path`, which error texts name) to its end; more
// than `max_bytes` bytes fail once one byte past the limit has been read.
Result<std::string> ReadToEnd(InputFile& file, const std::string& path, size_t max_bytes);

}  // namespace crv::platform
