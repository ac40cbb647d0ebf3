// Process environment: variables, the home folder and the working folder.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace crv::platform {

// The variable's value, or nullopt when it is not set at all.
std::optional<std::string> GetEnv(std::string_view name);

// The variable's value when it is set and not empty.
std::optional<std::string> GetNonEmptyEnv(std::string_view name);

// The user's home folder as the platform names it: HOME here, or the
// password database's entry for the user when HOME is unset or empty;
// USERPROFILE on Windows. Empty when none is known.
std::string HomeFolder();

// The current working folder as an absolute path.
Result<std::string> CurrentFolder();

}  // namespace crv::platform
