#include "platform/path.h"

namespace crv::platform {

char PathSeparator() { return '/'; }

}  // namespace crv::platform
