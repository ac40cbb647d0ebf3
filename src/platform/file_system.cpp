/*
 * Puts the real file system's free functions behind the FileSystem interface, so that callers can
 * be handed this or another implementation. Each method passes its arguments on unchanged and
 * returns the result, errors included.
 */
#include "platform/file_system.h"

#include "platform/fs.h"

namespace crv::platform {
namespace {

class RealFiles : public FileSystem {
 public:
  Result<EntryKind> Stat(const std::string& path) override { return StatPath(path); }
  // The namespace qualifier is needed: the plain name would find this member first and call itself
  // without end.
  Result<FileInfo> StatInfo(const std::string& path) override { return platform::StatInfo(path); }
  Result<FileInfo> LstatInfo(const std::string& path) override { return platform::LstatInfo(path); }
  Result<std::vector<std::string>> ListFolder(const std::string& path) override {
    return platform::ListFolder(path);
  }
  Result<void> MakeFolders(const std::string& path, unsigned mode) override {
    return platform::MakeFolders(path, mode);
  }
  Result<std::string> ReadRegularFile(const std::string& path, size_t max_bytes) override {
    return platform::ReadRegularFile(path, max_bytes);
  }
  Result<void> ReplaceFile(const std::string& path, std::string_view bytes,
                           unsigned mode) override {
    return platform::ReplaceFile(path, bytes, mode);
  }
  Result<std::unique_ptr<FileLock>> LockFile(const std::string& path, unsigned mode) override {
    return platform::LockFile(path, mode);
  }
  Result<std::unique_ptr<InputFile>> OpenForReading(const std::string& path) override {
    return platform::OpenForReading(path);
  }
};

}  // namespace

// Built on the first call, which the language makes thread-safe; the object holds no state of its
// own.
FileSystem& RealFileSystem() {
  static RealFiles files;
  return files;
}

}  // namespace crv::platform
