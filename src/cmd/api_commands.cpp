#include "cmd/api_commands.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cmd/terminal_guard.h"
#include "generator/client.h"
#include "generator/generated_output.h"
#include "platform/standard_output.h"

namespace crv::cmd {
namespace {

// The exit status of an operation that prints `success_line` when it
// succeeds (nothing when the line is empty). A failure, already reported,
// ends with 1 so that scripts can tell.
int Finish(CommandContext& context, bool succeeded, const char* success_line) {
  if (!succeeded) return 1;
  if (*success_line != '\0') context.out << success_line << "\n";
  return 0;
}

}  // namespace

bool executeAPICommand(CommandContext& context, const std::string& project,
                       const std::string& endpointSuffix,
                       const std::vector<std::string>& extraParams, bool isGenerate) {
  std::ostream& messages = isGenerate ? context.err : context.out;
  Environment& env = context.env;
  auto named = LoadNamedProject(env, project);
  if (!named) {
    messages << "Project " << project << " not initialized!\n";
    return false;
  }
  const std::optional<std::string> map_id = generator::PushedMapId(named->config);
  if (!map_id) {
    messages << "Project " << project << " not pushed to corvela cloud!\n"
             << "maybe you forget to run:\n"
             << " \n"
             << "   corvela push " << project << "\n";
    return false;
  }
  const generator::Operation operation{endpointSuffix, extraParams, isGenerate};
  // generate's file goes straight to standard output when that is a file
  // it can cut back on failure; else it is held until it is known good.
  generator::HeldOutput held(context.out);
  const std::unique_ptr<platform::StandardOutputFile> file =
      isGenerate ? env.system.OpenStandardOutputFile() : nullptr;
  std::optional<generator::FileOutput> to_file;
  if (file) to_file.emplace(*file);
  // A binary file is never poured onto a terminal.
  std::optional<TerminalGuard> guard;
  if (isGenerate && !file && env.system.StandardOutputIsTerminal()) guard.emplace(held);
  generator::GeneratedOutput& output = to_file ? static_cast<generator::GeneratedOutput&>(*to_file)
                                       : guard ? static_cast<generator::GeneratedOutput&>(*guard)
                                               : held;
  if (auto done =
          generator::RunOperation(named->config, *map_id, operation, output, env.system, env.send);
      !done) {
    messages << done.error().message << "\n";
    return false;
  }
  if (guard && guard->Withheld()) {
    std::vector<std::string> words = {"generate", project};
    for (size_t start = 0, slash; start <= endpointSuffix.size(); start = slash + 1) {
      slash = std::min(endpointSuffix.find('/', start), endpointSuffix.size());
      words.push_back(endpointSuffix.substr(start, slash - start));
    }
    words.insert(words.end(), extraParams.begin(), extraParams.end());
    messages << WithheldMessage(words, guard->Start());
    return false;
  }
  return true;
}

// The command tree guarantees the argument counts used below.
int RunCheck(CommandContext& context, const std::vector<std::string>& args) {
  return Finish(context, executeAPICommand(context, args.at(0), "check", {}, false),
                "Map integrity checked!");
}

int RunLoad(CommandContext& context, const std::vector<std::string>& args) {
  return Finish(context, executeAPICommand(context, args.at(0), "load", {}, false),
                "Map data structure loaded!");
}

int RunCompile(CommandContext& context, const std::vector<std::string>& args) {
  const std::string suffix = args.at(1) + "/" + args.at(2) + "/compile";
  return Finish(context, executeAPICommand(context, args.at(0), suffix, {}, false),
                "Generator compiled!");
}

int RunGenerate(CommandContext& context, const std::vector<std::string>& args) {
  const std::string suffix = args.at(1) + "/" + args.at(2);
  const std::vector<std::string> generator_parameters(args.begin() + 3, args.end());
  return Finish(context, executeAPICommand(context, args.at(0), suffix, generator_parameters, true),
                "");
}

}  // namespace crv::cmd
