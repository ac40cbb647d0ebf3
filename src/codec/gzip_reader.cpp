/*
 * Inflates gzip data through zlib, handing the output on in pieces from a 64 KiB stack buffer. The
 * Feed that fills a string wraps the Feed that calls a taker, and Gunzip runs one stream over a
 * whole body. Flags carry the state from call to call: a failure or a stop is final, but the end
 * of a member is not. Finish belongs after the last Feed, which by itself accepts a body cut
 * short.
 */
#include "codec/gzip_reader.h"

#include <algorithm>

namespace crv::codec {
namespace {

constexpr char kBroken[] = "gzip: invalid or truncated data";
// zlib counts its input in uInt.
constexpr size_t kLargestPiece = size_t{1} << 30;

}  // namespace

// 1048576 reads "1 MiB" and 1048577 reads "1048577 bytes"; zero, also a multiple, reads "0 bytes".
std::string TooLargeCause(size_t limit) {
  constexpr size_t kMiB = size_t{1} << 20;
  const std::string size = limit % kMiB == 0 && limit > 0 ? std::to_string(limit / kMiB) + " MiB"
                                                          : std::to_string(limit) + " bytes";
  return "answer larger than " + size + " refused";
}

GunzipStream::GunzipStream() {
  const Result<const ZlibLibrary*> zlib = LoadZlib();
  if (!zlib) {
    start_error_ = zlib.error().message;
    return;
  }
  zlib_ = *zlib;
  // 16 added to the window bits: a gzip wrapper, not a zlib one.
  started_ = zlib_->inflate_init2(&stream_, 16 + MAX_WBITS, ZLIB_VERSION,
                                  static_cast<int>(sizeof(z_stream))) == Z_OK;
  if (!started_) start_error_ = "gzip: cannot start";
}

GunzipStream::~GunzipStream() {
  if (started_) zlib_->inflate_end(&stream_);
}

Result<void> GunzipStream::Feed(std::string_view input, std::string& out, size_t limit) {
  bool too_large = false;
  auto fed = Feed(input, [&](std::string_view piece) {
    // The min keeps the unsigned subtraction from wrapping when `out` already holds more than
    // `limit`: 12 bytes held under a limit of 10 leave room for 0. A piece that does not fit is
    // dropped whole.
    if (piece.size() > limit - std::min(limit, out.size())) {
      too_large = true;
      return false;
    }
    out.append(piece);
    return true;
  });
  if (!fed) return std::unexpected(fed.error());
  if (too_large) {
    // The inner Feed has only noted a stop, which later calls would report here as success.
    failed_ = true;
    return Fail(TooLargeCause(limit));
  }
  return {};
}

Result<bool> GunzipStream::Feed(std::string_view input,
                                const std::function<bool(std::string_view)>& take) {
  if (!started_) return Fail(start_error_);
  if (failed_) return Fail(kBroken);
  if (stopped_) return false;
  char buffer[65536];
  while (!input.empty()) {
    const std::string_view piece = input.substr(0, kLargestPiece);
    input.remove_prefix(piece.size());
    stream_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(piece.data()));
    stream_.avail_in = static_cast<uInt>(piece.size());
    for (;;) {
      // Checked before the reset, so that `ended_` stays set for Finish when the input stops at a
      // member's end.
      if (ended_ && stream_.avail_in == 0) break;
      if (ended_) {
        zlib_->inflate_reset(&stream_);  // another member follows
        ended_ = false;
      }
      stream_.next_out = reinterpret_cast<Bytef*>(buffer);
      stream_.avail_out = sizeof buffer;
      const int status = zlib_->inflate_data(&stream_, Z_NO_FLUSH);
      const size_t produced = sizeof buffer - stream_.avail_out;
      if (produced > 0 && !take(std::string_view(buffer, produced))) {
        stopped_ = true;
        return false;
      }
      if (status == Z_STREAM_END) {
        ended_ = true;
        continue;
      }
      if (status == Z_BUF_ERROR) break;  // all taken; more input is needed
      if (status != Z_OK) {
        failed_ = true;
        return Fail(kBroken);
      }
      // A full buffer may mean that zlib still holds output, so the loop goes round again even
      // with no input left.
      if (stream_.avail_in == 0 && stream_.avail_out != 0) break;
    }
  }
  return true;
}

Result<void> GunzipStream::Finish() const {
  if (!started_) return Fail(start_error_);
  if (failed_ || !ended_) return Fail(kBroken);
  return {};
}

Result<std::string> Gunzip(std::string_view body) {
  GunzipStream stream;
  std::string out;
  if (auto fed = stream.Feed(body, out); !fed) return std::unexpected(fed.error());
  if (auto finished = stream.Finish(); !finished) return std::unexpected(finished.error());
  return out;
}

}  // namespace crv::codec
