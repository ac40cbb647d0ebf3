// Undoing the gzip content encoding of an answer body, for the Windows
// client, which asks for gzip itself when the caller did not.
#pragma once

#include <string>
#include <string_view>

#include "base/result.h"

namespace crv::net {

// The body without its gzip encoding. Several gzip members one after the
// other are all undone; a body that is not gzip, or is cut short, fails.
Result<std::string> Gunzip(std::string_view body);

}  // namespace crv::net
