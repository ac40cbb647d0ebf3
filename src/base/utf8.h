// UTF-8 decoding and encoding, one code point at a time, and the whole-text
// checks built on them. Every reader of UTF-8 in the program shares these
// rules: overlong forms, surrogates and code points above U+10FFFF are
// ill-formed, and a bad sequence stands for as many bytes as its longest
// start that could still have become well-formed (at least one), so that a
// cut-off character counts once.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace crv::base {

inline constexpr char32_t kReplacementCharacter = 0xFFFD;

enum class Utf8Status {
  kValid,
  kIllFormed,
  // The text ends inside a sequence that could still become well-formed.
  kTruncated,
};

struct Utf8Char {
  Utf8Status status;
  char32_t code_point;  // meaningful only when valid
  // The bytes the sequence covers: the whole character when valid, otherwise
  // the longest well-formed start (at least 1).
  size_t length;
};

// Decodes the character at the start of `text`, which must not be empty.
Utf8Char DecodeUtf8(std::string_view text);

// Appends `code_point`, a Unicode scalar value, in UTF-8.
void AppendUtf8(std::string& out, char32_t code_point);

// True when `text` is well-formed UTF-8 throughout.
bool IsValidUtf8(std::string_view text);

// `text` with each ill-formed (or cut-off) sequence replaced by U+FFFD.
std::string RepairUtf8(std::string_view text);

// How many bytes at the end of `text` (0 to 3) start a character that is not
// complete yet, judged by the lead byte alone. Meant for output cut into
// pieces: the bytes are only held back until more arrive, and whatever they
// turn out to be is decoded then.
size_t IncompleteUtf8Tail(std::string_view text);

}  // namespace crv::base
