/*
 * Feeds byte strings through KeyReader and compares the complete list of keys, the closing kEnd
 * included. ReadAll acts as the byte source, collects keys until kEnd and checks how the reader
 * behaves after that. The table covers characters, malformed UTF-8, escape sequences and input
 * that stops midway, and Describe makes a failed case readable.
 */
#include "prompt/key_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace crv::prompt {
namespace {

// Reads keys from `bytes` up to and including the end of input.
std::vector<Key> ReadAll(const std::string& bytes) {
  size_t next = 0;
  int asked_after_end = 0;
  KeyReader reader([&]() -> std::optional<unsigned char> {
    if (next < bytes.size()) return static_cast<unsigned char>(bytes[next++]);
    ++asked_after_end;
    return std::nullopt;
  });
  std::vector<Key> keys;
  for (;;) {
    keys.push_back(reader.Next());
    if (keys.back().kind == KeyKind::kEnd) break;
  }
  // The source is not asked again once it has said the input ended.
  EXPECT_EQ(reader.Next().kind, KeyKind::kEnd);
  // The first kEnd used up the single empty answer, so the extra Next above must be served from
  // the reader's own record that input ended.
  EXPECT_EQ(asked_after_end, 1);
  return keys;
}

Key C(char32_t ch) { return Key{KeyKind::kChar, ch}; }
// These leave ch at 0, and the comparison of keys includes ch, so the reader must return 0 there
// too.
const Key kUp{KeyKind::kUp}, kDown{KeyKind::kDown}, kRight{KeyKind::kRight}, kLeft{KeyKind::kLeft},
    kNone{KeyKind::kNone}, kEnd{KeyKind::kEnd};

// Writes each key as (kind,ch) in numbers: 'a' is (0,97) and Up is (1,0).
std::string Describe(const std::vector<Key>& keys) {
  std::string out;
  for (const Key& key : keys) {
    out += '(';
    out += std::to_string(static_cast<int>(key.kind));
    out += ',';
    out += std::to_string(static_cast<uint32_t>(key.ch));
    out += ')';
  }
  return out;
}

// In the malformed cases E2 82 is a valid start, so it gives one U+FFFD when x cuts it off. E0 80
// 80 gives three, because 80 cannot follow E0 and each leftover 80 stands alone. Forty 3s are not
// the single 3 of Delete, yet they are consumed up to the ~, so only the a after them becomes a
// character.
TEST(KeyReaderTest, DecodesBytesIntoKeys) {
  struct Case {
    const char* name;
    // Some literals are split after \x1b because a following b, d or f would be taken as another
    // hex digit.
    std::string bytes;
    std::vector<Key> keys;
  } cases[] = {
      {"nothing", "", {kEnd}},
      {"ascii and controls", "a\t\x03\x7f", {C('a'), C('\t'), C(3), C(127), kEnd}},
      {"two-byte", "\xc3\xa9", {C(0xE9), kEnd}},
      {"three-byte", "\xe2\x82\xac", {C(0x20AC), kEnd}},
      {"four-byte", "\xf0\x9f\x98\x80", {C(0x1F600), kEnd}},
      {"lone continuation", "\x80x", {C(0xFFFD), C('x'), kEnd}},
      {"invalid lead", "\xff\xc0", {C(0xFFFD), C(0xFFFD), kEnd}},
      {"overlong three-byte", "\xe0\x80\x80", {C(0xFFFD), C(0xFFFD), C(0xFFFD), kEnd}},
      {"surrogate", "\xed\xa0\x80", {C(0xFFFD), C(0xFFFD), C(0xFFFD), kEnd}},
      {"above U+10FFFF", "\xf4\x90\x80\x80", {C(0xFFFD), C(0xFFFD), C(0xFFFD), C(0xFFFD), kEnd}},
      {"cut off by a key", "\xe2\x82x", {C(0xFFFD), C('x'), kEnd}},
      {"cut off by Ctrl-C", "\xe2\x03", {C(0xFFFD), C(3), kEnd}},
      {"cut off by the end", "\xf0\x9f\x98", {C(0xFFFD), kEnd}},
      {"arrows", "\x1b[A\x1b[B\x1b[C\x1b[D", {kUp, kDown, kRight, kLeft, kEnd}},
      {"application arrows", "\x1bOA\x1bOD", {kUp, kLeft, kEnd}},
      {"home, end, delete", "\x1b[H\x1b[F\x1b[3~", {C(1), C(5), C(4), kEnd}},
      {"alt combinations",
       "\x1b"
       "b\x1b"
       "d\x1b"
       "f\x1b\x7f\x1b\x08",
       {kNone, kNone, kNone, kNone, kNone, kEnd}},
      {"alt with another key", "\x1bx\x1b\xc3\xa9", {C('x'), C(0xE9), kEnd}},
      {"escape then enter", "\x1b\r", {C('\r'), kEnd}},
      {"escape escape arrow", "\x1b\x1b[D", {kLeft, kEnd}},
      {"page up and modified arrow", "\x1b[5~\x1b[1;5C", {kNone, kNone, kEnd}},
      {"delete with a modifier", "\x1b[3;5~", {kNone, kEnd}},
      {"function keys", "\x1bOP\x1b[15~", {kNone, kNone, kEnd}},
      {"sequence broken by Ctrl-C", "\x1b[1\x03", {C(3), kEnd}},
      {"long parameters", "\x1b[" + std::string(40, '3') + "~a", {kNone, C('a'), kEnd}},
      {"end after escape", "\x1b", {kEnd}},
      {"end inside a sequence", "\x1b[3", {kEnd}},
  };
  for (const Case& c : cases) {
    std::vector<Key> keys = ReadAll(c.bytes);
    EXPECT_EQ(keys, c.keys) << c.name << ": got " << Describe(keys);
  }
}

}  // namespace
}  // namespace crv::prompt
