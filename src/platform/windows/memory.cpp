#include "platform/memory.h"

namespace crv::platform {

// Large pages on Windows need a privilege that ordinary accounts lack, and
// only memory allocated for them can have them: nothing to advise here.
void AdviseLargePages(void* /*data*/, size_t /*size*/) {}

}  // namespace crv::platform
