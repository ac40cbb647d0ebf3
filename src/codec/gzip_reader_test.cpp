#include "codec/gzip_reader.h"

#include <gtest/gtest.h>

#include "codec/testing/gzip.h"

namespace crv::codec {
namespace {

using codec::testing::Gzip;

TEST(Gunzip, Bodies) {
  const std::string big(200000, 'x');
  EXPECT_EQ(*Gunzip(Gzip("{\"items\":[]}")), "{\"items\":[]}");
  EXPECT_EQ(*Gunzip(Gzip(big)), big);
  EXPECT_EQ(*Gunzip(Gzip("")), "");
  EXPECT_EQ(*Gunzip(Gzip("ab") + Gzip("cd")), "abcd");
  EXPECT_FALSE(Gunzip("plain text"));
  const std::string whole = Gzip(big);
  EXPECT_FALSE(Gunzip(std::string_view(whole).substr(0, whole.size() / 2)));
  EXPECT_FALSE(Gunzip(""));
}

TEST(GunzipStream, PiecesAndBound) {
  constexpr size_t kLimit = size_t{1} << 20;
  const std::string at_limit(kLimit, 'x');
  const std::string bomb = Gzip(std::string(size_t{64} << 20, ' '));
  struct Case {
    const char* name;
    std::string body;
    size_t piece;
    const char* error;  // null: taken whole
  };
  const Case cases[] = {
      {"exactly the bound, one piece", Gzip(at_limit), SIZE_MAX, nullptr},
      {"exactly the bound, byte by byte", Gzip(at_limit), 1, nullptr},
      {"members split across pieces", Gzip("ab") + Gzip("cd"), 7, nullptr},
      {"a byte more", Gzip(at_limit + "y"), 1000, "answer larger than 1 MiB refused"},
      {"a bomb", bomb, 4096, "answer larger than 1 MiB refused"},
      {"not gzip", "plain text, long enough to be read", 5, "gzip: invalid or truncated data"},
  };
  for (const Case& c : cases) {
    GunzipStream stream;
    std::string out;
    Result<void> fed;
    for (size_t at = 0; at < c.body.size() && fed; at += std::min(c.piece, c.body.size())) {
      fed = stream.Feed(std::string_view(c.body).substr(at, c.piece), out, kLimit);
    }
    if (fed) fed = stream.Finish();
    if (c.error == nullptr) {
      ASSERT_TRUE(fed) << c.name << ": " << fed.error().message;
      EXPECT_EQ(out, c.body == Gzip("ab") + Gzip("cd") ? "abcd" : at_limit) << c.name;
    } else {
      ASSERT_FALSE(fed) << c.name;
      EXPECT_EQ(fed.error().message, c.error) << c.name;
      EXPECT_LE(out.size(), kLimit) << c.name;
    }
  }
}

}  // namespace
}  // namespace crv::codec
