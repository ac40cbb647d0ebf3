// Names of the temporary files that replace a file: "<name>.tmp<pid>-<n>"
// beside it. The process id in the name tells, after a crash, whether the
// file still belongs to a save in progress.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace crv::platform {

// "<path>.tmp<pid>-<unique>".
std::string TempNameFor(const std::string& path, uint64_t pid, uint64_t unique);

// The process id in `file_name` when it is the name of a temporary file of
// the file named `base_name` (both without folder), else nothing.
std::optional<uint64_t> TempFileOwner(std::string_view file_name, std::string_view base_name);

}  // namespace crv::platform
