#include "cmd/api_commands.h"

namespace crv::cmd {

int RunCheck(CommandContext& /*context*/, const std::vector<std::string>& /*args*/) { return 0; }
int RunLoad(CommandContext& /*context*/, const std::vector<std::string>& /*args*/) { return 0; }
int RunCompile(CommandContext& /*context*/, const std::vector<std::string>& /*args*/) { return 0; }
int RunGenerate(CommandContext& /*context*/, const std::vector<std::string>& /*args*/) { return 0; }

}  // namespace crv::cmd
