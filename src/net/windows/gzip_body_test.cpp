/*
 * Round-trips text through a one-shot zlib compressor and Gunzip, then checks that input which is
 * not complete gzip data is refused.
 */
#include "net/windows/gzip_body.h"

#include <gtest/gtest.h>
#include <zlib.h>

namespace crv::net {
namespace {

std::string Gzip(std::string_view text) {
  z_stream stream{};
  deflateInit2(&stream, 5, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
  // Must hold the whole output, since deflate is called just once, with Z_FINISH.
  std::string out(deflateBound(&stream, static_cast<uLong>(text.size())) + 32, '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  stream.avail_in = static_cast<uInt>(text.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  deflate(&stream, Z_FINISH);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}

TEST(Gunzip, Bodies) {
  // Longer than Gunzip's 65536-byte buffer, so inflating it takes four rounds.
  const std::string big(200000, 'x');
  EXPECT_EQ(*Gunzip(Gzip("{\"results\":[]}")), "{\"results\":[]}");
  EXPECT_EQ(*Gunzip(Gzip(big)), big);
  EXPECT_EQ(*Gunzip(Gzip("")), "");
  EXPECT_EQ(*Gunzip(Gzip("ab") + Gzip("cd")), "abcd");
  EXPECT_FALSE(Gunzip("plain text"));
  const std::string whole = Gzip(big);
  EXPECT_FALSE(Gunzip(std::string_view(whole).substr(0, whole.size() / 2)));
  // Zero bytes fail, while the compressed empty text above still has a gzip header and trailer.
  EXPECT_FALSE(Gunzip(""));
}

}  // namespace
}  // namespace crv::net
