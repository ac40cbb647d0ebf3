// zlib's entry points, reached through one table. Where zlib is a shared
// system library it is loaded on first use, so that only the commands that
// compress or inflate (an archive, a gzip body) pay for loading it; where it is
// linked into the program the table simply points at it.
#pragma once

#include <zlib.h>

#include "base/result.h"

namespace crv::codec {

struct ZlibLibrary {
  decltype(&deflateInit2_) deflate_init2;
  decltype(&::deflate) deflate_data;
  decltype(&deflateReset) deflate_reset;
  decltype(&deflateEnd) deflate_end;
  decltype(&inflateInit2_) inflate_init2;
  decltype(&::inflate) inflate_data;
  decltype(&inflateReset) inflate_reset;
  decltype(&inflateEnd) inflate_end;
  decltype(&crc32_z) crc32;
};

// zlib, made ready once per run; later calls return the same table or the
// same failure ("cannot load zlib: <reason>").
Result<const ZlibLibrary*> LoadZlib();

}  // namespace crv::codec
