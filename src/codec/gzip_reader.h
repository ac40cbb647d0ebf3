// Undoing the gzip content encoding of an answer body, for a client that
// asks for gzip itself rather than leave it to its HTTP library. The body
// is inflated as it arrives, so that a bound on the inflated size stops a
// small answer that would inflate without end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "codec/zlib_library.h"

namespace crv::codec {

// One gzip body, fed piece by piece. Several gzip members one after the
// other are all undone.
class GunzipStream {
 public:
  GunzipStream();
  ~GunzipStream();
  GunzipStream(const GunzipStream&) = delete;
  GunzipStream& operator=(const GunzipStream&) = delete;

  // Inflates `input` onto the end of `out`. Fails on data that is not gzip
  // ("gzip: invalid or truncated data"), and as soon as `out` would grow
  // beyond `limit` bytes ("answer larger than 1 MiB refused"), with `out`
  // then holding at most `limit` bytes. After a failure nothing more is
  // taken.
  Result<void> Feed(std::string_view input, std::string& out, size_t limit = SIZE_MAX);

  // Inflates `input` and hands each inflated piece (at most 64 KiB) to
  // `take` as it comes, so that a small input that inflates to much costs
  // no more than one piece. A false from `take` stops inflating at once:
  // Feed then returns false, and later Feeds take nothing. Fails on data
  // that is not gzip, as the other Feed.
  Result<bool> Feed(std::string_view input, const std::function<bool(std::string_view)>& take);

  // Whether the input so far ended where a member ends; an empty input or
  // one cut short fails.
  Result<void> Finish() const;

 private:
  const ZlibLibrary* zlib_ = nullptr;
  std::string start_error_;  // why inflating cannot start, if it cannot
  z_stream stream_{};
  bool started_ = false;
  bool ended_ = false;  // the last member read to its end
  bool failed_ = false;
  bool stopped_ = false;  // the taker wanted no more
};

// The cause of the error for an answer body beyond `limit` bytes, counted
// after decoding: "answer larger than 1 MiB refused". The HTTP clients word
// their own bound the same way.
std::string TooLargeCause(size_t limit);

// The whole body without its gzip encoding; a body that is not gzip, or is
// cut short, fails.
Result<std::string> Gunzip(std::string_view body);

}  // namespace crv::codec
