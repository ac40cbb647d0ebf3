#include "cmd/root.h"

#include <chrono>
#include <iostream>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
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
#include "net/request_trace.h"
#include "platform/file_system.h"
#include "platform/guard.h"
#include "platform/process.h"
#include "platform/system.h"

namespace crv::cmd {
namespace {

constexpr char kDebugFlag[] = "debug";

// Binds a command handler to the tree: it gets the run's streams and debug
// switch, and `env`.
cli::RunFn Bind(Handler handler, Environment& env) {
  // The handler is copied into the function, but `env` is held by reference. The debug switch is
  // read from the root when the command runs, so "-d push shop" and "push shop -d" have the same
  // effect.
  return [handler, &env](cli::CommandNode& command, const std::vector<std::string>& args) {
    CommandContext context{command.Out(), command.Err(), env,
                           command.Root().PersistentSet().GetSwitch(kDebugFlag)};
    return Result<int>(handler(context, args));
  };
}

// The first word of `use` becomes the command's name; the words after it describe the arguments,
// while `rule` is what checks their number.
struct CommandEntry {
  const char* use;
  const char* alias;
  const char* summary;
  cli::ArgRule rule;
  Handler handler;
};

}  // namespace

std::unique_ptr<cli::CommandNode> BuildRootCommand(Environment& env) {
  auto root = std::make_unique<cli::CommandNode>("crv", "Corvela CLI", "Corvela CLI");
  root->SetVersion(CRV_VERSION);  // the project's version in CMakeLists.txt
  // The front end's own commands (completion requests) read the same machine.
  root->SetMachine(&env.system);
  // Registered on the root as a persistent flag, so it is accepted before and after a command's
  // name. Bind looks it up by the same constant.
  root->PersistentSet().AddSwitch(kDebugFlag, 'd', false, "output extra debugging");

  // Registration order decides the order of suggestions.
  const CommandEntry entries[] = {
      {"check <project>", "k", "Validate map integrity", cli::ArgRule::Exactly(1), RunCheck},
      {"load <project>", "l", "Load map data structure", cli::ArgRule::Exactly(1), RunLoad},
      {"compile <project> <language> <generator>", "c", "Compiles the generator",
       cli::ArgRule::Exactly(3), RunCompile},
      {"generate <project> <language> <generator> [generatorParameters...]", "g",
       "Generate output for that project using declared language and generator, with optional "
       "parameters",
       cli::ArgRule::AtLeast(3), RunGenerate},
      {"authorize <email> <machine> <server>", "a",
       "Authorize this machine to use your corvela user on a named server",
       cli::ArgRule::Exactly(3), RunAuthorize},
      {"init <project> <mainMindMap>", "i", "Initialize and register a Corvela project",
       cli::ArgRule::Exactly(2), RunInit},
      {"push <project>", "p", "Push maps to corvela cloud", cli::ArgRule::Exactly(1), RunPush},
  };
  for (const CommandEntry& entry : entries) {
    auto command = std::make_unique<cli::CommandNode>(entry.use, entry.summary);
    // Has to come before the move below, which leaves `command` empty.
    command->AddAlias(entry.alias).SetRule(entry.rule).SetHandler(Bind(entry.handler, env));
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
  platform::System& system = platform::RealSystem();
  net::Sender send = net::RealSender(system);
  if (net::RequestTraceWanted(system)) {
    send = net::TracedSender(std::move(send), system,
                             [](std::string_view line) { std::cerr << line << std::flush; });
  }
  Environment env{system, platform::RealFileSystem(), std::move(send)};
  std::unique_ptr<cli::CommandNode> root = BuildRootCommand(env);
  const std::vector<std::string> words = platform::CommandLineWords(argc, argv);
  AttachManualCommand(*root, words);
  return cli::Execute(*root, words);
}

}  // namespace crv::cmd
