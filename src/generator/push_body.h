// The body push sends: {"content":"<base64 of a zip archive>"}, the archive
// packed from the files of a project's map folder.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "base/result.h"
#include "pack/map_packer.h"
#include "pack/map_walk.h"
#include "platform/file_system.h"

namespace crv::generator {

// Told the files about to be packed, once the walk has found them.
using WalkedFn = std::function<void(const std::vector<pack::MapFile>& files)>;

// Walks `map_home` in `files` and packs what it finds, with `options`, into
// the body. The archive is encoded as it is written, so its text exists
// once, in a buffer reserved up front for the largest archive the walked
// files can give (growing instead when that much cannot be reserved). Fails
// when zlib cannot be loaded, with the walk's or the packer's first error,
// or with "out of memory".
Result<std::string> BuildPushBody(platform::FileSystem& files, const std::string& map_home,
                                  const pack::PackOptions& options,
                                  const WalkedFn& walked = nullptr);

}  // namespace crv::generator
