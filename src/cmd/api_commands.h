// The generator operations: check, load, compile and generate.
#pragma once

#include "cmd/context.h"

namespace crv::cmd {

int RunCheck(CommandContext& context, const std::vector<std::string>& args);
int RunLoad(CommandContext& context, const std::vector<std::string>& args);
int RunCompile(CommandContext& context, const std::vector<std::string>& args);
int RunGenerate(CommandContext& context, const std::vector<std::string>& args);

}  // namespace crv::cmd
