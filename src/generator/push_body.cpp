#include "generator/push_body.h"

#include <exception>
#include <new>
#include <string_view>

#include "codec/base64.h"
#include "codec/zip_writer.h"
#include "codec/zlib_library.h"

namespace crv::generator {
namespace {

constexpr std::string_view kBodyStart = "{\"content\":\"";
constexpr std::string_view kBodyEnd = "\"}";

// Only the pages written are ever touched, and the text is never moved to
// a larger buffer while it grows.
void Reserve(std::string& body, const std::vector<pack::MapFile>& files) {
  uint64_t archive_bound = codec::ZipWriter::kEndBound;
  for (const pack::MapFile& file : files) {
    archive_bound += codec::ZipWriter::EntryBound(file.name.size(), file.size);
  }
  try {
    body.reserve(kBodyStart.size() + codec::Base64Encoder::EncodedSize(archive_bound) +
                 kBodyEnd.size());
  } catch (const std::exception&) {
    // More than can be reserved: the buffer grows as the text comes.
  }
}

Result<std::string> Build(platform::FileSystem& files, const std::string& map_home,
                          const pack::PackOptions& options, const WalkedFn& walked) {
  // The compressor would only throw without its library; say why instead.
  if (auto zlib = codec::LoadZlib(); !zlib) return std::unexpected(zlib.error());
  const pack::MapWalk walk = pack::WalkMapHome(files, map_home);

  std::string body;
  Reserve(body, walk.files);
  body += kBodyStart;
  codec::Base64Encoder base64(body);
  codec::ZipWriter zip(base64);
  if (walked) walked(walk.files);
  if (auto packed = pack::PackMapFiles(files, walk.files, zip, options); !packed) {
    return std::unexpected(packed.error());
  }
  if (walk.error) return std::unexpected(*walk.error);
  zip.Finish();
  base64.Finish();
  body += kBodyEnd;
  return body;
}

}  // namespace

Result<std::string> BuildPushBody(platform::FileSystem& files, const std::string& map_home,
                                  const pack::PackOptions& options, const WalkedFn& walked) {
  try {
    return Build(files, map_home, options, walked);
  } catch (const std::bad_alloc&) {
    return Fail("out of memory");
  }
}

}  // namespace crv::generator
