// Getting a large buffer's memory ready before it is filled.
#pragma once

#include <cstddef>

namespace crv::platform {

// Has the system back the pages of `data` .. `data + size` with memory now,
// ready for writing, so that filling them later takes no page faults. The
// bytes are left as they are: another thread may be writing to the range
// meanwhile. Returns false when the system offers no such call (the pages
// then fault in as they are first written, as usual); a refusal for part of
// the range is not reported.
bool PopulateForWriting(void* data, size_t size);

}  // namespace crv::platform
