// What a command handler is handed: the output streams of the run. Handlers
// return the process exit status (0, or 1 on the few paths that demand it).
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace crv::cmd {

struct CommandContext {
  std::ostream& out;
  std::ostream& err;
};

// The program-wide switch of the root's "debug" flag; set by flag parsing
// before any handler runs, read by the push walk.
inline bool debugMode = false;

using Handler = int (*)(CommandContext& context, const std::vector<std::string>& args);

}  // namespace crv::cmd
