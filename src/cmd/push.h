// The "push" command.
#pragma once

#include "cmd/context.h"

namespace crv::cmd {

// crv push <project>
int RunPush(CommandContext& context, const std::vector<std::string>& args);

}  // namespace crv::cmd
