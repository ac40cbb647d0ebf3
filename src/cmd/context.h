// What a command handler is handed: the output streams and switches of the
// run and the environment through which it reaches everything outside the
// program. The program passes the real machine and network; tests pass
// fakes. Handlers return the process exit status (0, or 1 when the command
// did not do its job).
#pragma once

#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "config/store.h"
#include "net/sender.h"
#include "platform/file_system.h"
#include "platform/system.h"

namespace crv::cmd {

// The parts must outlive every command run with them.
struct Environment {
  platform::System& system;
  platform::FileSystem& files;
  net::Sender send;

  // The stored files under the home folder.
  config::Store Store() const { return config::Store(files, system.HomeFolder()); }
};

// A project named on the command line, with its stored record.
struct NamedProject {
  config::ProjectName name;
  config::ProjectConfigWithPush config;
};

// Reads the record of the project named `text`. A name the store refuses
// names no project that init could have made, and fails as a missing one.
inline Result<NamedProject> LoadNamedProject(const Environment& env, std::string_view text) {
  auto name = config::ProjectName::Parse(text);
  if (!name) return std::unexpected(name.error());
  auto config = env.Store().LoadProjectConfig(*name);
  if (!config) return std::unexpected(config.error());
  return NamedProject{std::move(*name), std::move(*config)};
}

struct CommandContext {
  std::ostream& out;
  std::ostream& err;
  Environment& env;
  // The root's "debug" flag as the run's words set it; read by the push walk.
  bool debugMode = false;
};

using Handler = int (*)(CommandContext& context, const std::vector<std::string>& args);

}  // namespace crv::cmd
