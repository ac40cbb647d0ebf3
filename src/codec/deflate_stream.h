// Raw deflate (no zlib or gzip wrapper around it) at the level the archives
// use, counting what a zip entry records: the CRC-32 and both sizes. The
// compressed bytes go to a sink as they are produced.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "codec/byte_sink.h"

namespace crv::codec {

class DeflateStream {
 public:
  static constexpr int kLevel = 5;

  // Throws std::bad_alloc when the compressor cannot start: no memory, or
  // no zlib (LoadZlib tells why).
  DeflateStream();
  ~DeflateStream();
  DeflateStream(const DeflateStream&) = delete;
  DeflateStream& operator=(const DeflateStream&) = delete;

  // Starts a new stream writing into `out`, which must outlive it; the
  // compressor's memory is kept from one stream to the next.
  void Reset(ByteSink& out);

  void Write(std::string_view data);

  // Writes the rest of the stream. Later writes are ignored.
  void Finish();

  uint32_t Crc32() const { return crc_; }
  uint64_t Size() const { return size_; }
  uint64_t CompressedSize() const { return compressed_size_; }

  // The most bytes that `size` bytes can deflate to.
  static uint64_t Bound(uint64_t size);

 private:
  void Run(int flush);

  struct State;
  std::unique_ptr<State> state_;
  ByteSink* out_ = nullptr;
  uint32_t crc_ = 0;
  uint64_t size_ = 0;
  uint64_t compressed_size_ = 0;
  bool finished_ = true;
};

}  // namespace crv::codec
