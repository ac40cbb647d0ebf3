// The real file system's calls, one posix/ and one windows/ file each. Only
// platform/ includes this: the rest of the program reaches them through
// RealFileSystem() and RealSystem(), whose contracts (file_system.h,
// system.h) these keep, error texts included.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "platform/file_system.h"

namespace crv::platform {

// As FileSystem.
Result<EntryKind> StatPath(const std::string& path);
Result<FileInfo> StatInfo(const std::string& path);
Result<FileInfo> LstatInfo(const std::string& path);
Result<std::vector<std::string>> ListFolder(const std::string& path);
Result<void> MakeFolders(const std::string& path, unsigned mode);
Result<std::string> ReadRegularFile(const std::string& path, size_t max_bytes);
Result<void> ReplaceFile(const std::string& path, std::string_view bytes, unsigned mode);
Result<std::unique_ptr<FileLock>> LockFile(const std::string& path, unsigned mode);
Result<std::unique_ptr<InputFile>> OpenForReading(const std::string& path);

// As System::AppendToFile.
Result<void> AppendToFile(const std::string& path, std::string_view bytes, unsigned mode);

// Reads `file` (opened from `path`, which error texts name) to its end; more
// than `max_bytes` bytes fail once one byte past the limit has been read.
Result<std::string> ReadToEnd(InputFile& file, const std::string& path, size_t max_bytes);

}  // namespace crv::platform
