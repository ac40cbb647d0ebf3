// The "init" command.
#pragma once

#include "cmd/context.h"

namespace crv::cmd {

// crv init <project> <mainMindMap>
int RunInit(CommandContext& context, const std::vector<std::string>& args);

}  // namespace crv::cmd
