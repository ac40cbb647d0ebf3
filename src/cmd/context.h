// What a command handler is handed: the output streams of the run and the
// environment through which it reaches everything outside the program. The
// program passes the real machine and network; tests pass fakes. Handlers
// return the process exit status (0, or 1 on the few paths that demand it).
#pragma once

#include <ostream>
#include <string>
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

struct CommandContext {
  std::ostream& out;
  std::ostream& err;
  Environment& env;
};

// The program-wide switch of the root's "debug" flag; set by flag parsing
// before any handler runs, read by the push walk.
inline bool debugMode = false;

using Handler = int (*)(CommandContext& context, const std::vector<std::string>& args);

}  // namespace crv::cmd
