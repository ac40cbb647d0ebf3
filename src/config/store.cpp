#include "config/store.h"

#include "config/records_json.h"
#include "platform/env.h"
#include "platform/fs.h"
#include "platform/path.h"

namespace crv::config {
namespace {

constexpr unsigned kFolderMode = 0755;
constexpr unsigned kFileMode = 0644;
constexpr std::string_view kProjectFile = "config.js";

std::string ProjectFolder(const std::string& project) {
  return platform::JoinPath({GetConfigDir(), project});
}

std::string ProjectFile(const std::string& project) {
  return platform::JoinPath({ProjectFolder(project), kProjectFile});
}

// The same bound for writing as for reading, so that no save leaves a file
// that the next command would refuse.
Result<void> CheckStoredSize(const std::string& path, const std::string& text) {
  if (text.size() <= kStoredFileLimit) return {};
  return Fail("write " + path + ": larger than " + std::to_string(kStoredFileLimit) + " bytes");
}

Result<std::string> ReadStoredFile(const std::string& path) {
  return platform::ReadRegularFile(path, kStoredFileLimit);
}

// Creates the project folder (and the configuration folder above it) when it
// is missing. Any other status, access denied included, is left for the
// write to report.
Result<void> EnsureProjectFolder(const std::string& folder) {
  auto kind = platform::StatPath(folder);
  if (!kind || *kind != platform::EntryKind::kMissing) return {};
  return platform::MakeFolders(folder, kFolderMode);
}

// The project's lock, held while its file is read and replaced. Where the
// lock file cannot be made, neither can the project file be written, and
// that write reports the failure in its own words: so a lock that cannot be
// had is simply not held.
std::unique_ptr<platform::FileLock> LockProject(const std::string& project) {
  auto lock = platform::LockFile(
      platform::JoinPath({ProjectFolder(project), std::string(kProjectFile) + ".lock"}), kFileMode);
  return lock ? std::move(*lock) : nullptr;
}

Result<void> SaveProjectFile(const std::string& project, const std::string& text) {
  if (auto valid = CheckProjectName(project); !valid) return valid;
  const std::string path = ProjectFile(project);
  if (auto fits = CheckStoredSize(path, text); !fits) return fits;
  if (auto made = EnsureProjectFolder(ProjectFolder(project)); !made) return made;
  const auto lock = LockProject(project);
  return platform::ReplaceFile(path, text, kFileMode);
}

bool SameProject(const ProjectConfigWithPush& a, const ProjectConfigWithPush& b) {
  return a.UID == b.UID && a.Server == b.Server && a.Project == b.Project &&
         a.MainMindMap == b.MainMindMap && a.MainMindMapHome == b.MainMindMapHome;
}

}  // namespace

std::string GetConfigDir() { return platform::JoinPath({platform::HomeFolder(), ".corvela"}); }

Result<void> CheckProjectName(std::string_view project) {
  auto refused = [&] {
    return Fail("project name \"" + std::string(project) +
                "\" must name a folder inside the configuration folder");
  };
  if (platform::VolumeNameLength(project) > 0) return refused();
  if (!project.empty() && platform::IsPathSeparator(project.front())) return refused();
  size_t start = 0;
  for (size_t at = 0; at <= project.size(); ++at) {
    if (at < project.size() && !platform::IsPathSeparator(project[at])) continue;
    if (project.substr(start, at - start) == "..") return refused();
    start = at + 1;
  }
  return {};
}

Result<Authorization> LoadAuthorization() {
  auto text = ReadStoredFile(platform::JoinPath({GetConfigDir(), "authorization.js"}));
  if (!text) return std::unexpected(text.error());
  return ParseAuthorizationFile(*text);
}

Result<void> SaveAuthorization(const Authorization& authorization) {
  const std::string folder = GetConfigDir();
  // A failure to create the folder shows up as the write's own error.
  if (auto kind = platform::StatPath(folder); kind && *kind == platform::EntryKind::kMissing) {
    (void)platform::MakeFolders(folder, kFolderMode);
  }
  const std::string path = platform::JoinPath({folder, "authorization.js"});
  const std::string text = AuthorizationFileText(authorization);
  if (auto fits = CheckStoredSize(path, text); !fits) return fits;
  return platform::ReplaceFile(path, text, kFileMode);
}

Result<ProjectConfigWithPush> LoadProjectConfig(const std::string& project) {
  if (auto valid = CheckProjectName(project); !valid) return std::unexpected(valid.error());
  auto text = ReadStoredFile(ProjectFile(project));
  if (!text) return std::unexpected(text.error());
  return ParseProjectConfigFile(*text);
}

Result<void> SaveProjectConfig(const std::string& project, const ProjectConfig& config) {
  return SaveProjectFile(project, ProjectConfigFileText(config));
}

Result<void> SaveProjectConfigWithPush(const std::string& project,
                                       const ProjectConfigWithPush& config) {
  return SaveProjectFile(project, ProjectConfigWithPushFileText(config));
}

Result<LastPushSave> SaveLastPush(const std::string& project,
                                  const ProjectConfigWithPush& pushed_from, PushResponse answer) {
  if (auto valid = CheckProjectName(project); !valid) return std::unexpected(valid.error());
  const std::string path = ProjectFile(project);
  const auto lock = LockProject(project);
  // Removed meanwhile: there is no project left to record the push for.
  if (auto kind = platform::StatPath(path); kind && *kind == platform::EntryKind::kMissing) {
    return LastPushSave::kProjectChanged;
  }
  // A file that cannot be read or understood now is left alone rather than
  // overwritten; the caller reports why.
  auto text = ReadStoredFile(path);
  if (!text) return std::unexpected(text.error());
  auto current = ParseProjectConfigFile(*text);
  if (!current) return std::unexpected(current.error());
  if (!SameProject(*current, pushed_from)) return LastPushSave::kProjectChanged;

  current->LastPush = std::move(answer);
  const std::string updated = ProjectConfigWithPushFileText(*current);
  if (auto fits = CheckStoredSize(path, updated); !fits) return std::unexpected(fits.error());
  if (auto saved = platform::ReplaceFile(path, updated, kFileMode); !saved) {
    return std::unexpected(saved.error());
  }
  return LastPushSave::kSaved;
}

}  // namespace crv::config
