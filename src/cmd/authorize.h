// The "authorize" command.
#pragma once

#include "cmd/context.h"

namespace crv::cmd {

// crv authorize <email> <machine> <server>
int RunAuthorize(CommandContext& context, const std::vector<std::string>& args);

}  // namespace crv::cmd
