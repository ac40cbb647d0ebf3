// The program's real command tree with every handler swapped for one that
// only notes its call, so a fuzzed command line never reaches the network,
// the files or the terminal.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "cli/command.h"
#include "cmd/root.h"
#include "fuzz_check.h"

namespace crv::fuzz {

struct StubCall {
  std::string path;  // empty when no handler ran
  std::vector<std::string> args;
  bool rule_held = false;
};

inline StubCall last_stub_call;

inline Result<int> StubHandler(cli::CommandNode& command, const std::vector<std::string>& args) {
  last_stub_call = {command.Path(), args, command.Rule().Check(command, args).has_value()};
  return 0;
}

inline std::unique_ptr<cli::CommandNode> StubbedRootCommand() {
  std::unique_ptr<cli::CommandNode> root = cmd::BuildRootCommand();
  for (cli::CommandNode* command : root->Children()) {
    Check(command->Runnable(), "every command of the program has a handler");
    command->SetHandler(StubHandler);
  }
  return root;
}

}  // namespace crv::fuzz
