// Hints to the system about how the program uses its large buffers.
#pragma once

#include <cstddef>

namespace crv::platform {

// Asks for the pages of a large buffer that is about to be filled to be backed
// by large pages where the system offers them: filling it then takes far
// fewer page faults. Only whole large pages inside the range are affected; a
// system without them, or a refusal, leaves everything as it was.
void AdviseLargePages(void* data, size_t size);

}  // namespace crv::platform
