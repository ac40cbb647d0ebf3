/*
 * Checks inflating against bodies packed by the Gzip helper, first whole through Gunzip, then in
 * pieces through both forms of Feed. The stream tests loop over tables of cases, each with a fresh
 * stream fed until the input runs out or a Feed fails or stops. They cover joined members, cut and
 * foreign input, the size bound and a taker that stops early.
 */
#include "codec/gzip_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "codec/testing/gzip.h"

namespace crv::codec {
namespace {

using codec::testing::Gzip;

TEST(Gunzip, Bodies) {
  // Longer than one 65536-byte output buffer, so inflating it takes four rounds: three full ones
  // and 3392 bytes.
  const std::string big(200000, 'x');
  EXPECT_EQ(*Gunzip(Gzip("{\"items\":[]}")), "{\"items\":[]}");
  EXPECT_EQ(*Gunzip(Gzip(big)), big);
  // A member that holds no bytes is a valid body, unlike the empty input below, in which no member
  // ever ends.
  EXPECT_EQ(*Gunzip(Gzip("")), "");
  EXPECT_EQ(*Gunzip(Gzip("ab") + Gzip("cd")), "abcd");
  EXPECT_FALSE(Gunzip("plain text"));
  const std::string whole = Gzip(big);
  // What is there of the first half is sound, so it is the check in Finish that refuses it.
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
    // Finish is asked only when every Feed succeeded, so the first error is the one compared.
    if (fed) fed = stream.Finish();
    if (c.error == nullptr) {
      ASSERT_TRUE(fed) << c.name << ": " << fed.error().message;
      EXPECT_EQ(out, c.body == Gzip("ab") + Gzip("cd") ? "abcd" : at_limit) << c.name;
    } else {
      ASSERT_FALSE(fed) << c.name;
      EXPECT_EQ(fed.error().message, c.error) << c.name;
      // The piece that would cross the bound is not appended, even in part.
      EXPECT_LE(out.size(), kLimit) << c.name;
    }
  }
}

// A small input that inflates to much is handed on a piece at a time, and
// the taker can stop it part way.
TEST(GunzipStream, PiecesHandedOnAsTheyInflate) {
  const std::string text(size_t{8} << 20, ' ');
  const std::string packed = Gzip(text) + Gzip("tail");
  struct Case {
    const char* name;
    size_t stop_after;  // bytes taken before the taker says no
    size_t piece;       // of the input
  };
  const Case cases[] = {
      {"all of it, one piece", SIZE_MAX, SIZE_MAX},
      {"all of it, small pieces", SIZE_MAX, 333},
      {"stopped in the first member", 100000, SIZE_MAX},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GunzipStream stream;
    size_t taken = 0;
    size_t largest = 0;
    std::string tail;
    Result<bool> fed = true;
    for (size_t at = 0; at < packed.size() && fed && *fed; at += std::min(c.piece, packed.size())) {
      fed = stream.Feed(std::string_view(packed).substr(at, c.piece), [&](std::string_view piece) {
        taken += piece.size();
        largest = std::max(largest, piece.size());
        // One call to the taker never mixes two members, so the count passes the first text's size
        // only with bytes of the second: the piece that brings it to exactly 8 MiB is not added.
        if (taken > text.size()) tail.append(piece);
        return taken < c.stop_after;
      });
    }
    ASSERT_TRUE(fed) << fed.error().message;
    EXPECT_LE(largest, size_t{64} << 10);
    if (c.stop_after == SIZE_MAX) {
      EXPECT_TRUE(*fed);
      EXPECT_EQ(taken, text.size() + 4);
      EXPECT_EQ(tail, "tail");
      EXPECT_TRUE(stream.Finish());
    } else {
      EXPECT_FALSE(*fed);
      EXPECT_GE(taken, c.stop_after);
      // The count was below the threshold before the last piece, which adds at most 64 KiB. With
      // full pieces it goes from 65536 to 131072, past 100000 but under 165536.
      EXPECT_LT(taken, c.stop_after + (size_t{64} << 10));
      // Nothing more once stopped.
      auto again = stream.Feed("more", [](std::string_view) { return true; });
      // A stop is no error: the result holds a value, and that value is false.
      ASSERT_TRUE(again);
      EXPECT_FALSE(*again);
    }
  }
}

}  // namespace
}  // namespace crv::codec
