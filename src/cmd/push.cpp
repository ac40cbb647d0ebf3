#include "cmd/push.h"

namespace crv::cmd {

int RunPush(CommandContext& /*context*/, const std::vector<std::string>& /*args*/) { return 0; }

}  // namespace crv::cmd
