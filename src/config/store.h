// The configuration store: authorization.js and each project's config.js in
// the ".corvela" folder of the home folder. Nothing is kept in memory between
// calls; saves replace a file whole and never leave it half-written. A
// project's saves hold the lock file "config.js.lock" beside its file, so a
// read-modify-write never undoes a save made meanwhile.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "base/result.h"
#include "config/project_name.h"
#include "config/records.h"
#include "platform/file_system.h"

namespace crv::config {

// Stored files are read only when they are regular files of at most this
// size, and never written larger: a stored file is small by nature, and one
// put in place by someone else must not block or exhaust a command.
inline constexpr size_t kStoredFileLimit = size_t{64} << 20;

enum class LastPushSave {
  kSaved,
  kProjectChanged,  // re-initialised or removed since the push began; nothing stored
};

// The stored files of one home folder, reached through `files`, which must
// outlive the store.
class Store {
 public:
  Store(platform::FileSystem& files, const std::string& home);

  // The home folder joined with ".corvela"; the relative ".corvela" when the
  // home folder is empty.
  const std::string& ConfigDir() const { return config_dir_; }

  Result<Authorization> LoadAuthorization() const;

  // Creates the configuration folder only when it is missing, ignoring the
  // outcome (a failure then shows in the write).
  Result<void> SaveAuthorization(const Authorization& authorization) const;

  Result<ProjectConfigWithPush> LoadProjectConfig(const ProjectName& project) const;

  // Both create the project folder when missing and return that failure.
  Result<void> SaveProjectConfig(const ProjectName& project, const ProjectConfig& config) const;
  Result<void> SaveProjectConfigWithPush(const ProjectName& project,
                                         const ProjectConfigWithPush& config) const;

  // Stores `answer` as the project's last push, under the project's lock,
  // when the file still describes the project that `pushed_from` was read as
  // (its last push aside). Otherwise the file is left as it is.
  Result<LastPushSave> SaveLastPush(const ProjectName& project,
                                    const ProjectConfigWithPush& pushed_from,
                                    PushResponse answer) const;

 private:
  std::string ProjectFolder(const ProjectName& project) const;
  std::string ProjectFile(const ProjectName& project) const;
  Result<std::string> ReadStoredFile(const std::string& path) const;
  Result<void> EnsureProjectFolder(const std::string& folder) const;
  std::unique_ptr<platform::FileLock> LockProject(const ProjectName& project) const;
  Result<void> SaveProjectFile(const ProjectName& project, const std::string& text) const;

  platform::FileSystem& files_;
  std::string config_dir_;
};

}  // namespace crv::config
