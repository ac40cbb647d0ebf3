// The root command "crv" with the program's seven commands, and the entry of
// every run.
#pragma once

#include <memory>

#include "cli/command.h"

namespace crv::cmd {

// The tree of the program's own commands (the automatic help and completion
// commands are attached per run by the front end).
std::unique_ptr<cli::CommandNode> BuildRootCommand();

// Runs one invocation on the process arguments and returns the exit status.
int Execute(int argc, char** argv);

}  // namespace crv::cmd
