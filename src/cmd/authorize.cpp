#include "cmd/authorize.h"

namespace crv::cmd {

int RunAuthorize(CommandContext& /*context*/, const std::vector<std::string>& /*args*/) {
  return 0;
}

}  // namespace crv::cmd
