/*
 * Finds zlib at run time and fills a table of its functions for callers to go through. OpenZlib
 * gives either a full table or an error; LoadZlib runs it once for the process and hands out that
 * same result from then on.
 */
#include "codec/posix/zlib_library.h"

#include "platform/shared_library.h"

namespace crv::codec {
namespace {

// zlib's major ABI version; the library name carries it.
constexpr int kZlibAbiVersion = 1;

}  // namespace

Result<ZlibLibrary> OpenZlib(const std::string& file_name) {
  // The library stays loaded when this handle goes: the table keeps working.
  auto opened = platform::OpenSharedLibrary(file_name);
  if (!opened) return Wrap("cannot load zlib", opened.error());
  const platform::SharedLibrary& library = **opened;

  ZlibLibrary table{};
  // The chain stops at the first name not found, and a table filled only in part is never
  // returned.
  const bool complete = library.Find("deflateInit2_", table.deflate_init2) &&
                        library.Find("deflate", table.deflate_data) &&
                        library.Find("deflateReset", table.deflate_reset) &&
                        library.Find("deflateEnd", table.deflate_end) &&
                        library.Find("inflateInit2_", table.inflate_init2) &&
                        library.Find("inflate", table.inflate_data) &&
                        library.Find("inflateReset", table.inflate_reset) &&
                        library.Find("inflateEnd", table.inflate_end) &&
                        library.Find("crc32_z", table.crc32);
  if (!complete) return Fail("cannot load zlib: " + file_name + " lacks an entry point");
  return table;
}

Result<const ZlibLibrary*> LoadZlib() {
  // A failure is kept like a success: later calls return the same error without trying to load
  // again.
  static const Result<ZlibLibrary> outcome =
      OpenZlib(platform::SharedLibraryFileName("z", kZlibAbiVersion));
  if (!outcome) return std::unexpected(outcome.error());
  return &*outcome;
}

}  // namespace crv::codec
