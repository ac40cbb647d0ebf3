/*
 * Tests UTF-8 decoding, encoding, repair and the search for a cut-off tail. Decoding is pinned by
 * hand-written byte sequences on both sides of every length and range limit; encoding has its own
 * table, and a loop over all scalar values then runs the two against each other. The repair table
 * also checks IsValidUtf8, so both functions must agree on what is well-formed.
 */
#include "base/utf8.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace crv::base {
namespace {

// The valid rows sit at the first and last code point of each length, the ill-formed ones just
// past those limits. The cut-off rows differ from the broken ones only in that the text ends where
// a wrong byte would stand, which has to give kTruncated instead of kIllFormed.
TEST(DecodeUtf8Test, Cases) {
  struct Case {
    const char* name;
    std::string_view text;
    Utf8Status status;
    char32_t code_point;
    size_t length;
  } cases[] = {
      {"ascii", "a", Utf8Status::kValid, 'a', 1},
      {"nul", std::string_view("\0z", 2), Utf8Status::kValid, 0, 1},
      {"first two-byte", "\xC2\x80", Utf8Status::kValid, 0x80, 2},
      {"last two-byte", "\xDF\xBF", Utf8Status::kValid, 0x7FF, 2},
      {"first three-byte", "\xE0\xA0\x80", Utf8Status::kValid, 0x800, 3},
      {"euro, then more", "\xE2\x82\xAC!", Utf8Status::kValid, 0x20AC, 3},
      {"last before surrogates", "\xED\x9F\xBF", Utf8Status::kValid, 0xD7FF, 3},
      {"last three-byte", "\xEF\xBF\xBF", Utf8Status::kValid, 0xFFFF, 3},
      {"first four-byte", "\xF0\x90\x80\x80", Utf8Status::kValid, 0x10000, 4},
      {"last code point", "\xF4\x8F\xBF\xBF", Utf8Status::kValid, 0x10FFFF, 4},
      {"continuation as lead", "\x80", Utf8Status::kIllFormed, 0, 1},
      {"overlong lead C0", "\xC0\x80", Utf8Status::kIllFormed, 0, 1},
      {"overlong lead C1", "\xC1\xBF", Utf8Status::kIllFormed, 0, 1},
      {"lead past U+10FFFF", "\xF5\x80\x80\x80", Utf8Status::kIllFormed, 0, 1},
      {"lead FF", "\xFF", Utf8Status::kIllFormed, 0, 1},
      {"overlong three-byte", "\xE0\x9F\xBF", Utf8Status::kIllFormed, 0, 1},
      {"overlong four-byte", "\xF0\x8F\xBF\xBF", Utf8Status::kIllFormed, 0, 1},
      {"high surrogate", "\xED\xA0\x80", Utf8Status::kIllFormed, 0, 1},
      {"low surrogate", "\xED\xBF\xBF", Utf8Status::kIllFormed, 0, 1},
      {"past U+10FFFF", "\xF4\x90\x80\x80", Utf8Status::kIllFormed, 0, 1},
      {"second byte not a continuation", "\xE2(", Utf8Status::kIllFormed, 0, 1},
      {"third byte not a continuation", "\xE2\x82(", Utf8Status::kIllFormed, 0, 2},
      {"fourth byte not a continuation", "\xF0\x9F\x98(", Utf8Status::kIllFormed, 0, 3},
      {"cut after the lead", "\xC3", Utf8Status::kTruncated, 0, 1},
      {"cut after two of three", "\xE2\x82", Utf8Status::kTruncated, 0, 2},
      {"cut after three of four", "\xF0\x9F\x98", Utf8Status::kTruncated, 0, 3},
  };
  for (const Case& c : cases) {
    const Utf8Char decoded = DecodeUtf8(c.text);
    EXPECT_EQ(decoded.status, c.status) << c.name;
    // The length is checked for bad sequences too, because callers advance by it.
    EXPECT_EQ(decoded.length, c.length) << c.name;
    // The code point has no meaning for a bad sequence, so it is not compared there.
    if (c.status == Utf8Status::kValid) {
      EXPECT_EQ(decoded.code_point, c.code_point) << c.name;
    }
  }
}

// Rows come in pairs around the points where the encoding grows by a byte: 0x7F and 0x80, 0x7FF
// and 0x800. The NUL row needs an explicit length, as a plain literal would end at the NUL and
// read as empty.
TEST(AppendUtf8Test, Cases) {
  struct Case {
    char32_t code_point;
    std::string_view bytes;
  } cases[] = {
      {0, std::string_view("\0", 1)},
      {0x7F, "\x7F"},
      {0x80, "\xC2\x80"},
      {0x7FF, "\xDF\xBF"},
      {0x800, "\xE0\xA0\x80"},
      {0xFFFD, "\xEF\xBF\xBD"},
      {0x10000, "\xF0\x90\x80\x80"},
      {0x1F600, "\xF0\x9F\x98\x80"},
      {0x10FFFF, "\xF4\x8F\xBF\xBF"},
  };
  for (const Case& c : cases) {
    // Starting from a non-empty string shows that the bytes are appended and do not replace what
    // was there.
    std::string out = "x";
    AppendUtf8(out, c.code_point);
    EXPECT_EQ(std::string_view(out).substr(1), c.bytes)
        << std::hex << static_cast<uint32_t>(c.code_point);
  }
}

// Every scalar value survives encoding and decoding, and takes the length the
// encoder chose.
TEST(AppendUtf8Test, EveryScalarValueDecodesBack) {
  for (char32_t code_point = 0; code_point <= 0x10FFFF; ++code_point) {
    // Jumps over the surrogates D800 to DFFF, which are not scalar values and which DecodeUtf8
    // refuses.
    if (code_point == 0xD800) code_point = 0xE000;
    std::string bytes;
    AppendUtf8(bytes, code_point);
    const Utf8Char decoded = DecodeUtf8(bytes);
    // ASSERT ends the test at the first failure; a broken encoder could otherwise report over a
    // million of them.
    ASSERT_EQ(decoded.status, Utf8Status::kValid) << std::hex << static_cast<uint32_t>(code_point);
    ASSERT_EQ(decoded.code_point, code_point) << std::hex << static_cast<uint32_t>(code_point);
    ASSERT_EQ(decoded.length, bytes.size()) << std::hex << static_cast<uint32_t>(code_point);
  }
}

// The number of replacements follows from the length DecodeUtf8 reports. "\xE2\x82" is one
// sequence of 2 bytes and gives one mark, while in "\xED\xA0\x80" the second byte is already
// refused, so each of the three bytes is decoded alone and gives its own.
TEST(RepairUtf8Test, OneReplacementPerIllFormedSequence) {
  struct Case {
    const char* name;
    std::string_view text;
    std::string_view repaired;
  } cases[] = {
      {"empty", "", ""},
      {"well-formed", "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80",
       "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"},
      {"cut-off character counts once", "a\xE2\x82", "a\xEF\xBF\xBD"},
      {"broken start, then the breaking byte", "\xE2\x82(", "\xEF\xBF\xBD("},
      {"overlong: one per byte", "\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"surrogate: one per byte", "\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"stray continuation", "a\x80z", "a\xEF\xBF\xBDz"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(RepairUtf8(c.text), c.repaired) << c.name;
    // Text is valid exactly when repairing leaves it unchanged, so the table needs no column of
    // its own for validity.
    EXPECT_EQ(IsValidUtf8(c.text), c.repaired == c.text) << c.name;
  }
}

// A complete character at the end gives 0, since nothing has to wait. Four continuation bytes also
// give 0: no lead is found within three bytes. "\xF8" never starts a valid character, yet it
// counts as an unfinished lead and is left for the decoder to refuse later.
TEST(IncompleteUtf8TailTest, Cases) {
  struct Case {
    const char* name;
    std::string_view text;
    size_t tail;
  } cases[] = {
      {"empty", "", 0},
      {"ascii", "ab", 0},
      {"complete two-byte", "a\xC3\xA9", 0},
      {"lead of two", "a\xC3", 1},
      {"two of three", "a\xE2\x82", 2},
      {"three of four", "\xF0\x9F\x98", 3},
      {"complete four-byte", "\xF0\x9F\x98\x80", 0},
      {"only continuations", "\x80\x80\x80\x80", 0},
      {"judged by the lead alone", "\xF8", 1},
  };
  for (const Case& c : cases) EXPECT_EQ(IncompleteUtf8Tail(c.text), c.tail) << c.name;
}

}  // namespace
}  // namespace crv::base
