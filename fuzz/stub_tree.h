// The program's real command tree with every handler swapped for one that
// only notes its call, so a fuzzed command line never reaches the network,
// the files or the terminal.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "cli/command.h"
#include "cmd/context.h"
#include "cmd/root.h"
#include "fuzz_check.h"
#include "platform/file_system.h"
#include "platform/system.h"

namespace crv::fuzz {

struct StubCall {
  std::string path;  // empty when no handler ran
  std::vector<std::string> args;
  bool rule_held = false;
};

// The program's tree whose handlers only note their call in `call`, which
// must outlive the tree.
inline std::unique_ptr<cli::CommandNode> StubbedRootCommand(StubCall& call) {
  // Never reached: every handler that could use it is swapped.
  static cmd::Environment unused{platform::RealSystem(), platform::RealFileSystem(), nullptr};
  std::unique_ptr<cli::CommandNode> root = cmd::BuildRootCommand(unused);
  for (cli::CommandNode* command : root->Children()) {
    Check(command->Runnable(), "every command of the program has a handler");
    command->SetHandler([&call](cli::CommandNode& ran, const std::vector<std::string>& args) {
      call = {ran.Path(), args, ran.Rule().Check(ran, args).has_value()};
      return Result<int>(0);
    });
  }
  return root;
}

}  // namespace crv::fuzz
