// The root command "crv" with the program's seven commands, and the entry of
// every run.
#pragma once

#include <memory>

#include "cli/command.h"
#include "cmd/context.h"

namespace crv::cmd {

// The tree of the program's own commands (the automatic help and completion
// commands are attached per run by the front end), whose handlers run
// against `env`; it must outlive the tree.
std::unique_ptr<cli::CommandNode> BuildRootCommand(Environment& env);

// Runs one invocation on the process arguments against the real machine and
// network, and returns the exit status.
int Execute(int argc, char** argv);

}  // namespace crv::cmd
