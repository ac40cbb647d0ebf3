// The kind and size of a file-system entry, for walks that need both.
#pragma once

#include <cstdint>
#include <string>

#include "base/result.h"
#include "platform/fs.h"

namespace crv::platform {

struct FileInfo {
  EntryKind kind = EntryKind::kOther;
  uint64_t size = 0;  // bytes of a file; meaningless for other kinds
};

// Follows symbolic links. Unlike StatPath, a missing entry is an error:
// "stat /x/a: No such file or directory".
Result<FileInfo> StatInfo(const std::string& path);

// As StatInfo without following links: a link answers kSymlink.
Result<FileInfo> LstatInfo(const std::string& path);

}  // namespace crv::platform
