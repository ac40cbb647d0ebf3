#include "config/store.h"

#include "config/records_json.h"
#include "platform/path.h"

namespace crv::config {
namespace {

constexpr unsigned kFolderMode = 0755;
constexpr unsigned kFileMode = 0644;
constexpr std::string_view kProjectFile = "config.js";

// The same bound for writing as for reading, so that no save leaves a file
// that the next command would refuse.
Result<void> CheckStoredSize(const std::string& path, const std::string& text) {
  if (text.size() <= kStoredFileLimit) return {};
  return Fail("write " + path + ": larger than " + std::to_string(kStoredFileLimit) + " bytes");
}

}  // namespace

Store::Store(platform::FileSystem& files, const std::string& home)
    : files_(files), config_dir_(platform::JoinPath({home, ".corvela"})) {}

std::string Store::ProjectFolder(const ProjectName& project) const {
  return platform::JoinPath({config_dir_, project.Text()});
}

std::string Store::ProjectFile(const ProjectName& project) const {
  return platform::JoinPath({ProjectFolder(project), kProjectFile});
}

Result<std::string> Store::ReadStoredFile(const std::string& path) const {
  return files_.ReadRegularFile(path, kStoredFileLimit);
}

// Creates the project folder (and the configuration folder above it) when it
// is missing. Any other status, access denied included, is left for the
// write to report.
Result<void> Store::EnsureProjectFolder(const std::string& folder) const {
  auto kind = files_.Stat(folder);
  if (!kind || *kind != platform::EntryKind::kMissing) return {};
  return files_.MakeFolders(folder, kFolderMode);
}

// The project's lock, held while its file is read and replaced. Where the
// lock file cannot be made, neither can the project file be written, and
// that write reports the failure in its own words: so a lock that cannot be
// had is simply not held.
std::unique_ptr<platform::FileLock> Store::LockProject(const ProjectName& project) const {
  auto lock = files_.LockFile(
      platform::JoinPath({ProjectFolder(project), std::string(kProjectFile) + ".lock"}), kFileMode);
  return lock ? std::move(*lock) : nullptr;
}

Result<void> Store::SaveProjectFile(const ProjectName& project, const std::string& text) const {
  const std::string path = ProjectFile(project);
  if (auto fits = CheckStoredSize(path, text); !fits) return fits;
  if (auto made = EnsureProjectFolder(ProjectFolder(project)); !made) return made;
  const auto lock = LockProject(project);
  return files_.ReplaceFile(path, text, kFileMode);
}

Result<Authorization> Store::LoadAuthorization() const {
  auto text = ReadStoredFile(platform::JoinPath({config_dir_, "authorization.js"}));
  if (!text) return std::unexpected(text.error());
  return ParseAuthorizationFile(*text);
}

Result<void> Store::SaveAuthorization(const Authorization& authorization) const {
  const std::string folder = config_dir_;
  // A failure to create the folder shows up as the write's own error.
  if (auto kind = files_.Stat(folder); kind && *kind == platform::EntryKind::kMissing) {
    (void)files_.MakeFolders(folder, kFolderMode);
  }
  const std::string path = platform::JoinPath({folder, "authorization.js"});
  const std::string text = AuthorizationFileText(authorization);
  if (auto fits = CheckStoredSize(path, text); !fits) return fits;
  return files_.ReplaceFile(path, text, kFileMode);
}

Result<ProjectConfigWithPush> Store::LoadProjectConfig(const ProjectName& project) const {
  auto text = ReadStoredFile(ProjectFile(project));
  if (!text) return std::unexpected(text.error());
  return ParseProjectConfigFile(*text);
}

Result<void> Store::SaveProjectConfig(const ProjectName& project,
                                      const ProjectConfig& config) const {
  return SaveProjectFile(project, ProjectConfigFileText(config));
}

Result<void> Store::SaveProjectConfigWithPush(const ProjectName& project,
                                              const ProjectConfigWithPush& config) const {
  return SaveProjectFile(project, ProjectConfigWithPushFileText(config));
}

Result<LastPushSave> Store::SaveLastPush(const ProjectName& project,
                                         const ProjectConfigWithPush& pushed_from,
                                         PushResponse answer) const {
  const std::string path = ProjectFile(project);
  const auto lock = LockProject(project);
  // Removed meanwhile: there is no project left to record the push for.
  if (auto kind = files_.Stat(path); kind && *kind == platform::EntryKind::kMissing) {
    return LastPushSave::kProjectChanged;
  }
  // A file that cannot be read or understood now is left alone rather than
  // overwritten; the caller reports why.
  auto text = ReadStoredFile(path);
  if (!text) return std::unexpected(text.error());
  auto current = ParseProjectConfigFile(*text);
  if (!current) return std::unexpected(current.error());
  // The records as init wrote them, the last push aside.
  if (static_cast<const ProjectConfig&>(*current) != pushed_from) {
    return LastPushSave::kProjectChanged;
  }

  current->LastPush = std::move(answer);
  const std::string updated = ProjectConfigWithPushFileText(*current);
  if (auto fits = CheckStoredSize(path, updated); !fits) return std::unexpected(fits.error());
  if (auto saved = files_.ReplaceFile(path, updated, kFileMode); !saved) {
    return std::unexpected(saved.error());
  }
  return LastPushSave::kSaved;
}

}  // namespace crv::config
