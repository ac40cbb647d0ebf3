#include "cmd/root.h"

#include <chrono>
#include <iostream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "cli/command.h"
#include "cli/execute.h"
#include "cmd/api_commands.h"
#include "cmd/authorize.h"
#include "cmd/context.h"
#include "cmd/init.h"
#include "cmd/manual.h"
#include "cmd/push.h"
#include "net/http_client.h"
#include "platform/file_system.h"
#include "platform/guard.h"
#include "platform/process.h"
#include "platform/system.h"

namespace crv::cmd {
namespace {

// The machine and network the program runs against.
Environment& RealEnvironment() {
  static Environment environment{platform::RealSystem(), platform::RealFileSystem(),
                                 net::RealSender(platform::RealSystem())};
  return environment;
}

// Adapts a command handler to the tree: it gets the run's streams and the
// real environment.
template <Handler kHandler>
Result<int> Call(cli::CommandNode& command, const std::vector<std::string>& args) {
  CommandContext context{command.Out(), command.Err(), RealEnvironment()};
  return kHandler(context, args);
}

struct CommandEntry {
  const char* use;
  const char* alias;
  const char* summary;
  cli::ArgRule rule;
  cli::RunFn handler;
};

}  // namespace

std::unique_ptr<cli::CommandNode> BuildRootCommand() {
  auto root = std::make_unique<cli::CommandNode>("crv", "Corvela CLI", "Corvela CLI");
  root->SetVersion(CRV_VERSION);  // the project's version in CMakeLists.txt
  root->PersistentSet().AddSwitch("debug", 'd', false, "output extra debugging", &debugMode);

  // Registration order decides the order of suggestions.
  const CommandEntry entries[] = {
      {"check <project>", "k", "Validate map integrity", cli::ArgRule::Exactly(1), Call<RunCheck>},
      {"load <project>", "l", "Load map data structure", cli::ArgRule::Exactly(1), Call<RunLoad>},
      {"compile <project> <language> <generator>", "c", "Compiles the generator",
       cli::ArgRule::Exactly(3), Call<RunCompile>},
      {"generate <project> <language> <generator> [generatorParameters...]", "g",
       "Generate output for that project using declared language and generator, with optional "
       "parameters",
       cli::ArgRule::AtLeast(3), Call<RunGenerate>},
      {"authorize <email> <machine> <server>", "a",
       "Authorize this machine to use your corvela user on a named server",
       cli::ArgRule::Exactly(3), Call<RunAuthorize>},
      {"init <project> <mainMindMap>", "i", "Initialize and register a Corvela project",
       cli::ArgRule::Exactly(2), Call<RunInit>},
      {"push <project>", "p", "Push maps to corvela cloud", cli::ArgRule::Exactly(1),
       Call<RunPush>},
  };
  for (const CommandEntry& entry : entries) {
    auto command = std::make_unique<cli::CommandNode>(entry.use, entry.summary);
    command->AddAlias(entry.alias).SetRule(entry.rule).SetHandler(entry.handler);
    root->AddChild(std::move(command));
  }
  return root;
}

int Execute(int argc, char** argv) {
  platform::SetUpStandardStreams();
  if (platform::StartedFromExplorer()) {
    std::cerr << "This is a command line tool.\n\nYou need to open cmd.exe and run it from there.\n"
              << std::flush;
    std::this_thread::sleep_for(std::chrono::seconds(5));
    return 1;
  }
  std::unique_ptr<cli::CommandNode> root = BuildRootCommand();
  const std::vector<std::string> words = platform::CommandLineWords(argc, argv);
  AttachManualCommand(*root, words);
  return cli::Execute(*root, words);
}

}  // namespace crv::cmd
