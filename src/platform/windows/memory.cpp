#include "platform/memory.h"

namespace crv::platform {

// Windows offers no call that commits pages for writing without writing to
// them, and touching them here would race with the writer: the pages fault
// in as they are filled.
bool PopulateForWriting(void* /*data*/, size_t /*size*/) { return false; }

}  // namespace crv::platform
