#include "cmd/init.h"

namespace crv::cmd {

int RunInit(CommandContext& /*context*/, const std::vector<std::string>& /*args*/) { return 0; }

}  // namespace crv::cmd
