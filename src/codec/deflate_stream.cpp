#include "codec/deflate_stream.h"

#include <algorithm>
#include <new>

#include "codec/zlib_library.h"

namespace crv::codec {
namespace {

constexpr size_t kOutputSize = 64 * 1024;
// zlib counts in 32-bit units; larger writes go in pieces.
constexpr size_t kMaxPiece = size_t{1} << 30;
// Negative window bits ask for raw deflate; 15 and 8 are zlib's defaults.
constexpr int kRawWindowBits = -15;
constexpr int kMemLevel = 8;

}  // namespace

struct DeflateStream::State {
  const ZlibLibrary* zlib = nullptr;
  z_stream z{};
  unsigned char output[kOutputSize];
};

DeflateStream::DeflateStream() : state_(std::make_unique<State>()) {
  const Result<const ZlibLibrary*> zlib = LoadZlib();
  if (!zlib) throw std::bad_alloc();
  state_->zlib = *zlib;
  if (state_->zlib->deflate_init2(&state_->z, kLevel, Z_DEFLATED, kRawWindowBits, kMemLevel,
                                  Z_DEFAULT_STRATEGY, ZLIB_VERSION,
                                  static_cast<int>(sizeof(z_stream))) != Z_OK) {
    throw std::bad_alloc();
  }
}

DeflateStream::~DeflateStream() { state_->zlib->deflate_end(&state_->z); }

void DeflateStream::Reset(ByteSink& out) {
  state_->zlib->deflate_reset(&state_->z);
  out_ = &out;
  crc_ = static_cast<uint32_t>(state_->zlib->crc32(0, nullptr, 0));
  size_ = 0;
  compressed_size_ = 0;
  finished_ = false;
}

void DeflateStream::Write(std::string_view data) {
  if (finished_) return;
  while (!data.empty()) {
    const size_t piece = std::min(data.size(), kMaxPiece);
    const auto* bytes = reinterpret_cast<const Bytef*>(data.data());
    crc_ = static_cast<uint32_t>(state_->zlib->crc32(crc_, bytes, piece));
    size_ += piece;
    state_->z.next_in = const_cast<Bytef*>(bytes);
    state_->z.avail_in = static_cast<uInt>(piece);
    Run(Z_NO_FLUSH);
    data.remove_prefix(piece);
  }
}

void DeflateStream::Finish() {
  if (finished_) return;
  state_->z.next_in = nullptr;
  state_->z.avail_in = 0;
  Run(Z_FINISH);
  finished_ = true;
}

void DeflateStream::Run(int flush) {
  z_stream& z = state_->z;
  for (;;) {
    z.next_out = state_->output;
    z.avail_out = kOutputSize;
    const int result = state_->zlib->deflate_data(&z, flush);
    const size_t produced = kOutputSize - z.avail_out;
    if (produced > 0) {
      out_->Write(std::string_view(reinterpret_cast<const char*>(state_->output), produced));
      compressed_size_ += produced;
    }
    if (result == Z_STREAM_END) return;
    // With input left or output space used up there is more to do; otherwise
    // zlib has taken everything it was given.
    if (z.avail_in == 0 && z.avail_out != 0) return;
  }
}

uint64_t DeflateStream::Bound(uint64_t size) {
  // zlib's bound for its wrapped format, a few bytes more than raw needs.
  return size + (size >> 12) + (size >> 14) + (size >> 25) + 13;
}

}  // namespace crv::codec
