// Packs the walked files of a map home into a zip archive, in walk order.
// Deflating is the cost of a push and every file is deflated on its own, so
// with more than one thread a pool of helpers deflates files ahead of their
// turn into buffers of their own (a long file before the short ones ahead
// of it, so that it does not finish last), and the caller's thread appends
// them in walk order; a file too large to buffer, or one no helper has taken
// yet, is streamed straight into the archive by the caller's thread. The
// bytes held ahead are bounded whatever the number of helpers. However many
// threads, the archive is the same, byte for byte.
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
#include "platform/system.h"

namespace crv::pack {

// Files deflated ahead of their turn are held whole (compressed), so only
// files up to this size are, and only this many bytes of them at a time,
// shared by every helper: a file counts at its size while it is deflated,
// then at its deflated size. Larger files are streamed into the archive by
// the caller's thread when their turn comes. The total keeps sixteen
// helpers busy on files of the largest size.
constexpr uint64_t kMaxBufferedFile = uint64_t{4} << 20;
constexpr uint64_t kMaxAheadBytes = uint64_t{32} << 20;

struct PackOptions {
  // 1: the caller's thread does it all; more: that many helpers deflate.
  int threads = 2;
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
// The files are read through `file_system`, from several threads at once
// when `options` asks for more than one.
Result<void> PackMapFiles(platform::FileSystem& file_system, const std::vector<MapFile>& files,
                          codec::ZipWriter& zip, const PackOptions& options);

// The most threads PackThreads gives, whatever is asked.
constexpr int kMaxPackThreads = 64;

// The threads to pack with: CRV_PUSH_THREADS when it holds a whole number
// from 1 up (at most kMaxPackThreads), else one per processor of the
// machine, at most 16 (two when the machine does not say).
int PackThreads(const platform::System& system);

// Opens a walked file for reading. Links to folders, and anything else that
// is not a regular file (a pipe would block), fail with the path named.
Result<std::unique_ptr<platform::InputFile>> OpenMapFile(platform::FileSystem& files,
                                                         const MapFile& file);

}  // namespace crv::pack
