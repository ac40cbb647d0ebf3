// Packs the walked files of a map home into a zip archive, in walk order.
// Deflating is the cost of a push, so with two threads a second one deflates
// later files into buffers of their own while the caller's thread streams
// the file at the head of the order straight into the archive and appends
// the buffered ones as their turn comes. Either way the archive is the same,
// byte for byte.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "base/result.h"
#include "codec/zip_writer.h"
#include "pack/map_walk.h"
#include "platform/file_system.h"

namespace crv::pack {

struct PackOptions {
  int threads = 2;  // 1 or 2
  // Called on the caller's thread, in walk order, right before each file's
  // entry is started (and before the file is opened).
  std::function<void(const MapFile&)> before_entry;
  // Called on the caller's thread as the archive grows, with the files whose
  // entries are complete and the file bytes taken in so far: after each
  // file, and while a streamed file is read, so a large one moves it too.
  std::function<void(size_t files_done, uint64_t bytes_done)> progress = nullptr;
};

// Adds one entry per file to `zip`, reading each file as it goes. Stops at
// the first failure (an entry name too long for the archive, a file that
// cannot be opened or read, a file whose bytes read differ in number from
// the size walked, running out of memory) and returns it; the archive is
// then incomplete and must not be used.
// The files are read through `file_system`, from two threads at once when
// `options` asks for two.
Result<void> PackMapFiles(platform::FileSystem& file_system, const std::vector<MapFile>& files,
                          codec::ZipWriter& zip, const PackOptions& options);

// Opens a walked file for reading. Links to folders, and anything else that
// is not a regular file (a pipe would block), fail with the path named.
Result<std::unique_ptr<platform::InputFile>> OpenMapFile(platform::FileSystem& files,
                                                         const MapFile& file);

}  // namespace crv::pack
