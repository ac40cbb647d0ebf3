// The configuration store: authorization.js and each project's config.js in
// the ".corvela" folder of the home folder. Nothing is kept in memory between
// calls; saves replace a file whole and never leave it half-written.
#pragma once

#include <string>

#include "base/result.h"
#include "config/records.h"

namespace crv::config {

// The home folder joined with ".corvela"; the relative ".corvela" when there
// is no home folder. Never fails.
std::string GetConfigDir();

Result<Authorization> LoadAuthorization();

// Creates the configuration folder only when it is missing, ignoring the
// outcome (a failure then shows in the write).
Result<void> SaveAuthorization(const Authorization& authorization);

Result<ProjectConfigWithPush> LoadProjectConfig(const std::string& project);

// Both create the project folder when missing and return that failure.
Result<void> SaveProjectConfig(const std::string& project, const ProjectConfig& config);
Result<void> SaveProjectConfigWithPush(const std::string& project,
                                       const ProjectConfigWithPush& config);

}  // namespace crv::config
