// The POSIX side of platform/standard_output.h, on any file descriptor, so
// that tests can try it on a file of their own.
#pragma once

#include <memory>

#include "platform/standard_output.h"

namespace crv::platform {

// As OpenStandardOutputFile, for `fd` instead of standard output. The
// descriptor stays open and owned by the caller.
std::unique_ptr<StandardOutputFile> OpenOutputFile(int fd);

}  // namespace crv::platform
