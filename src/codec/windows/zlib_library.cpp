#include "codec/zlib_library.h"

namespace crv::codec {

// No zlib DLL is shipped beside crv.exe: the library is linked in.
Result<const ZlibLibrary*> LoadZlib() {
  static constexpr ZlibLibrary kLinked{
      .deflate_init2 = &deflateInit2_,
      .deflate_data = &::deflate,
      .deflate_reset = &deflateReset,
      .deflate_end = &deflateEnd,
      .inflate_init2 = &inflateInit2_,
      .inflate_data = &::inflate,
      .inflate_reset = &inflateReset,
      .inflate_end = &inflateEnd,
      .crc32 = &crc32_z,
  };
  return &kLinked;
}

}  // namespace crv::codec
