#include "cmd/root.h"

namespace crv::cmd {

int Execute(int /*argc*/, char** /*argv*/) { return 0; }

}  // namespace crv::cmd
