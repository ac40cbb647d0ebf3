#include "codec/base64.h"

#include <gtest/gtest.h>

#include <string>

namespace crv::codec {
namespace {

struct Decoded {
  std::string bytes;
  bool ok;
  uint64_t offset;
};

// Feeds the text in pieces of `piece` characters to show that the result
// does not depend on where the pieces are cut.
Decoded DecodeInPieces(std::string_view text, size_t piece) {
  Base64Decoder decoder;
  std::string out;
  bool ok = true;
  for (size_t at = 0; at < text.size(); at += piece) {
    ok = decoder.Decode(text.substr(at, piece), out) && ok;
  }
  return {out, ok && decoder.Finish(), decoder.Offset()};
}

// The checking pass over the same pieces: no bytes, the same verdict.
Decoded CheckInPieces(std::string_view text, size_t piece) {
  Base64Decoder decoder;
  bool ok = true;
  for (size_t at = 0; at < text.size(); at += piece) {
    ok = decoder.Check(text.substr(at, piece)) && ok;
  }
  return {"", ok && decoder.Finish(), decoder.Offset()};
}

TEST(Base64DecoderTest, Cases) {
  struct Case {
    const char* name;
    std::string_view text;
    std::string_view bytes;  // what is written before any fault
    bool ok;
    uint64_t offset;  // of the fault; the length when there is none
  };
  const Case cases[] = {
      {"empty", "", "", true, 0},
      {"whole groups", "aGVsbG8gd29ybGQh", "hello world!", true, 16},
      {"one pad", "aGVsbG8=", "hello", true, 8},
      {"two pads", "aGVsbA==", "hell", true, 8},
      {"line breaks anywhere", "aGV\r\nsbA=\n=\r\n", "hell", true, 13},
      {"all byte values", "AP8Q7w==", std::string_view("\x00\xff\x10\xef", 4), true, 8},
      {"loose trailing bits", "aGVsbB==", "hell", true, 8},
      {"bad character stops at its group", "aGVsbG8g*29ybGQh", "hello ", false, 8},
      {"url alphabet is not standard", "aGVsbG8g_-9y", "hello ", false, 8},
      {"blank is not skipped", "aGVs bG8=", "hel", false, 4},
      {"character beyond ASCII",
       "aGVs\xC3\xA9"
       "bG8=",
       "hel", false, 4},
      {"text after padding", "aGVsbA==aGVs", "hell", false, 8},
      {"line break then text after padding", "aGVsbG8=\r\nQQ==", "hello", false, 10},
      {"pad after one character", "aGVsa===", "hel", false, 5},
      {"pad alone", "====", "", false, 0},
      {"single pad after two", "aGVsbA=x", "hel", false, 7},
      {"final group of one character", "aGVsb", "hel", false, 5},
      {"unfinished group", "aGVsbG8", "hel", false, 7},
      {"missing second pad", "aGVsbA=", "hel", false, 7},
  };
  for (const Case& c : cases) {
    for (size_t piece : {size_t{1}, size_t{3}, size_t{5}, size_t{1000}}) {
      SCOPED_TRACE(std::string(c.name) + ", pieces of " + std::to_string(piece));
      const Decoded decoded = DecodeInPieces(c.text, piece);
      EXPECT_EQ(decoded.bytes, c.bytes);
      EXPECT_EQ(decoded.ok, c.ok);
      EXPECT_EQ(decoded.offset, c.offset);
      const Decoded checked = CheckInPieces(c.text, piece);
      EXPECT_EQ(checked.ok, c.ok);
      EXPECT_EQ(checked.offset, c.offset);
    }
  }
}

// The block-at-a-time check of a run of the alphabet (CheckRun) and the
// decoding agree on every byte value wherever it stands in a block.
TEST(Base64DecoderTest, EachByteInARunIsTakenForWhatItIs) {
  for (int c = 0; c < 256; ++c) {
    for (size_t at : {size_t{0}, size_t{7}, size_t{15}, size_t{16}, size_t{40}}) {
      SCOPED_TRACE("byte " + std::to_string(c) + " at " + std::to_string(at));
      std::string text(48, 'Q');
      text[at] = static_cast<char>(c);
      const Decoded decoded = DecodeInPieces(text, text.size());
      Base64Decoder checker;
      const size_t run = checker.CheckRun(text);
      const bool in_alphabet = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                               (c >= '0' && c <= '9') || c == '+' || c == '/';
      if (!in_alphabet) {
        EXPECT_LE(run, at);
      }
      const bool ok = checker.Check(text.substr(run)) && checker.Finish();
      EXPECT_EQ(ok, decoded.ok);
      EXPECT_EQ(checker.Offset(), decoded.offset);
      // So does the block-at-a-time decoding of a run (DecodeRun), which
      // leaves the group that holds anything else.
      Base64Decoder decoder;
      std::string bytes;
      const size_t taken = decoder.DecodeRun(text, bytes);
      EXPECT_EQ(taken % 4, 0u);
      if (!in_alphabet) {
        EXPECT_LE(taken, at);
      }
      const bool decoded_ok = decoder.Decode(text.substr(taken), bytes) && decoder.Finish();
      EXPECT_EQ(decoded_ok, decoded.ok);
      EXPECT_EQ(decoder.Offset(), decoded.offset);
      EXPECT_EQ(bytes, decoded.bytes);
    }
  }
}

// Long runs are decoded many characters at a time: each character of the
// alphabet, at each place of a 16-character block, gives its own value, so
// the bytes encode back to the text.
TEST(Base64DecoderTest, EveryCharacterDecodesAtEveryPlaceOfABlock) {
  const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string text;
  for (size_t shift = 0; shift < 16; ++shift) {
    text += alphabet.substr(shift) + alphabet.substr(0, shift);
  }
  const Decoded decoded = DecodeInPieces(text, text.size());
  EXPECT_TRUE(decoded.ok);
  EXPECT_EQ(EncodeBase64(decoded.bytes), text);
}

// The decoder takes long runs by the widest means the processor offers
// (vector instructions on some, words of eight bytes on any) and what is
// left one character at a time; fed one character at a time it takes them
// all so. Whatever the processor, each length of run, with a fault at each
// place in it, gives what that one-at-a-time reading gives, so every path
// the build chose and every handover between them is seen.
TEST(Base64DecoderTest, EveryRunLengthAndFaultPlaceGivesWhatOneAtATimeGives) {
  const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string run;
  for (size_t i = 0; i < 100; ++i) run += alphabet[(i * 37 + i / 64) % 64];
  for (size_t length = 0; length <= run.size(); ++length) {
    for (size_t fault = 0; fault <= length; ++fault) {
      std::string text = run.substr(0, length);
      if (fault < length) text[fault] = '*';  // fault == length: none
      SCOPED_TRACE("length " + std::to_string(length) + ", fault at " + std::to_string(fault));
      const Decoded one_at_a_time = DecodeInPieces(text, 1);
      const Decoded whole = DecodeInPieces(text, text.size());
      EXPECT_EQ(whole.bytes, one_at_a_time.bytes);
      EXPECT_EQ(whole.ok, one_at_a_time.ok);
      EXPECT_EQ(whole.offset, one_at_a_time.offset);
      const Decoded checked = CheckInPieces(text, text.size());
      EXPECT_EQ(checked.ok, one_at_a_time.ok);
      EXPECT_EQ(checked.offset, one_at_a_time.offset);
    }
  }
}

TEST(Base64DecoderTest, NothingIsWrittenAfterAFault) {
  Base64Decoder decoder;
  std::string out;
  EXPECT_FALSE(decoder.Decode("aGVs!", out));
  EXPECT_FALSE(decoder.Decode("bG8=", out));
  EXPECT_EQ(out, "hel");
  EXPECT_FALSE(decoder.Finish());
  EXPECT_EQ(decoder.Offset(), 4u);
}

// Encodes in pieces of `piece` bytes into a string that already holds text,
// as the request body does.
std::string EncodeInPieces(std::string_view bytes, size_t piece) {
  std::string out = "{";
  Base64Encoder encoder(out);
  for (size_t at = 0; at < bytes.size(); at += piece) encoder.Write(bytes.substr(at, piece));
  encoder.Finish();
  encoder.Write("ignored after the end");
  return out.substr(1);
}

TEST(Base64EncoderTest, Cases) {
  struct Case {
    const char* name;
    std::string_view bytes;
    std::string_view text;
  };
  const Case cases[] = {
      {"empty", "", ""},
      {"one byte", "f", "Zg=="},
      {"two bytes", "fo", "Zm8="},
      {"three bytes", "foo", "Zm9v"},
      {"four bytes", "foob", "Zm9vYg=="},
      {"five bytes", "fooba", "Zm9vYmE="},
      {"six bytes", "foobar", "Zm9vYmFy"},
      {"both alphabet ends", std::string_view("\x00\x00\x00\xff\xff\xff\xfb\xef\xbe", 9),
       "AAAA////++++"},
      {"high bits in a padded group", "\xff", "/w=="},
  };
  for (const Case& c : cases) {
    for (size_t piece : {size_t{1}, size_t{2}, size_t{4}, size_t{1000}}) {
      SCOPED_TRACE(std::string(c.name) + ", pieces of " + std::to_string(piece));
      EXPECT_EQ(EncodeInPieces(c.bytes, piece), c.text);
    }
    EXPECT_EQ(EncodeBase64(c.bytes), c.text) << c.name;
    EXPECT_EQ(Base64Encoder::EncodedSize(c.bytes.size()), c.text.size()) << c.name;
  }
}

TEST(Base64EncoderTest, RoundTripsEveryByteInOddPieces) {
  std::string bytes;
  for (int i = 0; i < 3000; ++i) bytes += static_cast<char>((i * 7919 + i / 256) & 0xFF);
  for (size_t piece : {size_t{1}, size_t{7}, size_t{64}, size_t{1001}}) {
    const std::string text = EncodeInPieces(bytes, piece);
    EXPECT_EQ(text, EncodeBase64(bytes)) << piece;
    EXPECT_EQ(DecodeInPieces(text, 13).bytes, bytes) << piece;
  }
}

}  // namespace
}  // namespace crv::codec
