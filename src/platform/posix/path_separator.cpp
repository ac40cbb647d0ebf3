/*
 * Gives path code the POSIX rules: one separator, no volume prefix.
 */
#include "platform/path.h"

namespace crv::platform {

char PathSeparator() { return '/'; }

bool IsPathSeparator(char c) { return c == '/'; }

size_t VolumeNameLength(std::string_view /*path*/) { return 0; }

}  // namespace crv::platform
