// An in-memory file system for tests: folders and files held in a map, with
// the real one's error texts for the common failures (those of the POSIX
// side, on every platform; a table of cases holds the two to the same
// answers), and faults to inject where the real one would need a crash, a
// permission or a race to show them. Safe to use from several threads.
#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/file_system.h"

namespace crv::platform {

class MemoryFileSystem : public FileSystem {
 public:
  // Both make the missing folders above the entry.
  void AddFolder(const std::string& path);
  void AddFile(const std::string& path, std::string bytes);

  // The bytes of the file at `path`; nullopt when there is none.
  std::optional<std::string> Content(const std::string& path) const;
  // Every entry's path, folders included, in byte order.
  std::vector<std::string> Paths() const;

  // Faults. Each holds until the fake is destroyed.
  // Replacing `path` fails with `message` before anything changes.
  void FailReplace(const std::string& path, std::string message);
  // Reading `path`, whole or streamed, fails with `message`.
  void FailRead(const std::string& path, std::string message);
  // Listing `folder` fails as a folder without read permission does.
  void MakeUnreadable(const std::string& folder);
  // Opening `path` for streaming finds `bytes` in it: the file changed after
  // it was walked.
  void ChangeWhenOpened(const std::string& path, std::string bytes);

  // Every replace asked for, failed ones included, in order.
  struct Replace {
    std::string path;
    std::string bytes;
  };
  std::vector<Replace> Replaces() const;

  Result<EntryKind> Stat(const std::string& path) override;
  Result<FileInfo> StatInfo(const std::string& path) override;
  Result<FileInfo> LstatInfo(const std::string& path) override;
  Result<std::vector<std::string>> ListFolder(const std::string& path) override;
  Result<void> MakeFolders(const std::string& path, unsigned mode) override;
  Result<std::string> ReadRegularFile(const std::string& path, size_t max_bytes) override;
  Result<void> ReplaceFile(const std::string& path, std::string_view bytes, unsigned mode) override;
  Result<std::unique_ptr<FileLock>> LockFile(const std::string& path, unsigned mode) override;
  Result<std::unique_ptr<InputFile>> OpenForReading(const std::string& path) override;

 private:
  struct Node {
    bool folder = false;
    std::string bytes;
  };

  const Node* Find(const std::string& path) const;
  // Fails as the real calls do when the folder holding `path` is missing.
  Result<void> CheckParent(const std::string& op, const std::string& path) const;
  // The real calls' failure for an entry that is not there: its folder is
  // missing, or a file stands where a folder should be.
  std::unexpected<Error> NotFound(const std::string& op, const std::string& path) const;
  Result<FileInfo> Info(const std::string& op, const std::string& path);
  void AddFoldersAbove(const std::string& path);

  mutable std::mutex mutex_;
  std::map<std::string, Node> nodes_;
  std::map<std::string, std::string> failing_replaces_;
  std::map<std::string, std::string> failing_reads_;
  std::set<std::string> unreadable_;
  std::map<std::string, std::string> changed_when_opened_;
  std::vector<Replace> replaces_;
};

}  // namespace crv::platform
