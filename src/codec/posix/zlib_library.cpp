#include "codec/posix/zlib_library.h"

#include "platform/shared_library.h"

namespace crv::codec {
namespace {

// zlib's major ABI version; the library name carries it.
constexpr int kZlibAbiVersion = 1;

template <class Function>
bool Find(const platform::SharedLibrary& library, const char* name, Function& slot) {
  slot = reinterpret_cast<Function>(library.Symbol(name));
  return slot != nullptr;
}

}  // namespace

Result<ZlibLibrary> OpenZlib(const std::string& file_name) {
  // The library stays loaded when this handle goes: the table keeps working.
  auto opened = platform::OpenSharedLibrary(file_name);
  if (!opened) return Wrap("cannot load zlib", opened.error());
  const platform::SharedLibrary& library = **opened;

  ZlibLibrary table{};
  const bool complete = Find(library, "deflateInit2_", table.deflate_init2) &&
                        Find(library, "deflate", table.deflate_data) &&
                        Find(library, "deflateReset", table.deflate_reset) &&
                        Find(library, "deflateEnd", table.deflate_end) &&
                        Find(library, "inflateInit2_", table.inflate_init2) &&
                        Find(library, "inflate", table.inflate_data) &&
                        Find(library, "inflateReset", table.inflate_reset) &&
                        Find(library, "inflateEnd", table.inflate_end) &&
                        Find(library, "crc32_z", table.crc32);
  if (!complete) return Fail("cannot load zlib: " + file_name + " lacks an entry point");
  return table;
}

Result<const ZlibLibrary*> LoadZlib() {
  static const Result<ZlibLibrary> outcome =
      OpenZlib(platform::SharedLibraryFileName("z", kZlibAbiVersion));
  if (!outcome) return std::unexpected(outcome.error());
  return &*outcome;
}

}  // namespace crv::codec
