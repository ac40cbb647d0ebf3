// One run of the front end over a built command tree: attach the automatic
// commands, locate the command the words are meant for, parse its flags,
// answer help and version, check the argument rule, call the handler, and
// turn every failure of this stage into its report and exit status 1.
#pragma once

#include <string>
#include <vector>

#include "base/result.h"
#include "cli/command.h"

namespace crv::cli {

// Attaches the help command (re-appended after the program's own commands),
// the completion request command when `words` reach it, and the completion
// command. Only trees whose root has children get them.
void PrepareTree(CommandNode& root, const std::vector<std::string>& words);

// Runs an already located command on its words (flags included) and returns
// the handler's status, or the flag, argument-rule or handler error.
Result<int> RunCommand(CommandNode& command, const std::vector<std::string>& words);

// A whole run on the words after the program name; returns the exit status.
// Errors go to the root's error stream and the message again to its output
// stream.
int Execute(CommandNode& root, const std::vector<std::string>& words);

}  // namespace crv::cli
