#include "platform/guard.h"

namespace crv::platform {

// No desktop shell launches console programs this way here.
bool StartedFromExplorer() { return false; }

}  // namespace crv::platform
