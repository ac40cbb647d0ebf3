// The Windows side of platform/standard_output.h, on any file handle, so
// that tests can try it on a file of their own.
#pragma once

#include <windows.h>

#include <memory>

#include "platform/standard_output.h"

namespace crv::platform {

// As OpenStandardOutputFile, for `handle` instead of standard output. The
// handle stays open and owned by the caller.
std::unique_ptr<StandardOutputFile> OpenOutputFile(HANDLE handle);

}  // namespace crv::platform
