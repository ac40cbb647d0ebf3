// The root command and the entry of every run.
#pragma once

namespace crv::cmd {

// Runs one invocation on the process arguments and returns the exit status.
int Execute(int argc, char** argv);

}  // namespace crv::cmd
