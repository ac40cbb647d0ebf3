// Opening zlib from a given file, for the tests of a missing library.
#pragma once

#include <string>

#include "codec/zlib_library.h"

namespace crv::codec {

// Opens zlib from `file_name` and finds its entry points; fails with
// "cannot load zlib: <reason>".
Result<ZlibLibrary> OpenZlib(const std::string& file_name);

}  // namespace crv::codec
