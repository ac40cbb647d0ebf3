#include "cmd/api_commands.h"

#include "cmd/api_request.h"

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
