// The process environment of the real machine: variables, the home folder
// and the working folder, one posix/ and one windows/ file. Only platform/
// includes this: the rest of the program reads them through RealSystem()
// (system.h), whose contracts these keep.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace crv::platform {

// As System.
std::optional<std::string> GetEnv(std::string_view name);
std::string HomeFolder();
Result<std::string> CurrentFolder();

}  // namespace crv::platform
