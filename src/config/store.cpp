#include "config/store.h"

#include "config/records_json.h"
#include "platform/env.h"
#include "platform/fs.h"
#include "platform/path.h"

namespace crv::config {
namespace {

constexpr unsigned kFolderMode = 0755;
constexpr unsigned kFileMode = 0644;

std::string ProjectFolder(const std::string& project) {
  return platform::JoinPath({GetConfigDir(), project});
}

// Creates the project folder (and the configuration folder above it) when it
// is missing. Any other status, access denied included, is left for the
// write to report.
Result<void> EnsureProjectFolder(const std::string& folder) {
  auto kind = platform::StatPath(folder);
  if (!kind || *kind != platform::EntryKind::kMissing) return {};
  return platform::MakeFolders(folder, kFolderMode);
}

Result<void> SaveProjectFile(const std::string& project, const std::string& text) {
  const std::string folder = ProjectFolder(project);
  if (auto made = EnsureProjectFolder(folder); !made) return made;
  return platform::ReplaceFile(platform::JoinPath({folder, "config.js"}), text, kFileMode);
}

}  // namespace

std::string GetConfigDir() { return platform::JoinPath({platform::HomeFolder(), ".corvela"}); }

Result<Authorization> LoadAuthorization() {
  auto text = platform::ReadWholeFile(platform::JoinPath({GetConfigDir(), "authorization.js"}));
  if (!text) return std::unexpected(text.error());
  return ParseAuthorizationFile(*text);
}

Result<void> SaveAuthorization(const Authorization& authorization) {
  const std::string folder = GetConfigDir();
  // A failure to create the folder shows up as the write's own error.
  if (auto kind = platform::StatPath(folder); kind && *kind == platform::EntryKind::kMissing) {
    (void)platform::MakeFolders(folder, kFolderMode);
  }
  return platform::ReplaceFile(platform::JoinPath({folder, "authorization.js"}),
                               AuthorizationFileText(authorization), kFileMode);
}

Result<ProjectConfigWithPush> LoadProjectConfig(const std::string& project) {
  auto text = platform::ReadWholeFile(platform::JoinPath({ProjectFolder(project), "config.js"}));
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

}  // namespace crv::config
