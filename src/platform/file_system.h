// The files a command reads and writes, behind one interface: the program
// hands commands the real file system, tests an in-memory one that can be
// made to fail. The calls keep the contracts of the functions in fs.h and
// file_info.h, error texts included.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "platform/file_info.h"
#include "platform/fs.h"

namespace crv::platform {

class FileSystem {
 public:
  virtual ~FileSystem() = default;

  // As StatPath: a missing entry is kMissing, not an error.
  virtual Result<EntryKind> Stat(const std::string& path) = 0;
  // As StatInfo and LstatInfo: a missing entry is an error.
  virtual Result<FileInfo> StatInfo(const std::string& path) = 0;
  virtual Result<FileInfo> LstatInfo(const std::string& path) = 0;
  virtual Result<std::vector<std::string>> ListFolder(const std::string& path) = 0;
  virtual Result<void> MakeFolders(const std::string& path, unsigned mode) = 0;
  virtual Result<std::string> ReadRegularFile(const std::string& path, size_t max_bytes) = 0;
  virtual Result<void> ReplaceFile(const std::string& path, std::string_view bytes,
                                   unsigned mode) = 0;
  virtual Result<std::unique_ptr<FileLock>> LockFile(const std::string& path, unsigned mode) = 0;
  // May be called from several threads at once.
  virtual Result<std::unique_ptr<InputFile>> OpenForReading(const std::string& path) = 0;
};

// The machine's own file system; lives as long as the process.
FileSystem& RealFileSystem();

}  // namespace crv::platform
