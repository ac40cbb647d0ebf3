// Turns the bytes a terminal delivers into key presses: UTF-8 characters,
// and escape sequences for the keys that carry no character.
#pragma once

#include <functional>
#include <optional>

namespace crv::prompt {

enum class KeyKind {
  kChar,  // a character, control characters included
  kUp,
  kDown,
  kRight,
  kLeft,
  kNone,  // a key that does nothing (Alt with b, d, f or Backspace; F1; ...)
  kEnd,   // the input has ended
};

struct Key {
  KeyKind kind = KeyKind::kEnd;
  char32_t ch = 0;  // for kChar

  friend bool operator==(const Key&, const Key&) = default;
};

// Reads one key at a time from a byte source; nullopt from the source is the
// end of input, after which the source is not asked again.
//
// Escape handling: ESC b, ESC d, ESC f and ESC Backspace (the Alt
// combinations) do nothing; ESC [ A, B, C, D are Up, Down, Right, Left;
// ESC [ H, ESC [ F and ESC [ 3 ~ are the characters Ctrl-A, Ctrl-E and Ctrl-D;
// ESC O with the same letters is read alike; other complete sequences after
// ESC [ or ESC O do nothing; ESC before anything else is dropped and the key
// after it is read as usual. Bytes that are not well-formed UTF-8 give U+FFFD,
// one per byte that cannot start or continue a character.
class KeyReader {
 public:
  using ByteSource = std::function<std::optional<unsigned char>()>;

  explicit KeyReader(ByteSource source) : source_(std::move(source)) {}

  Key Next();

 private:
  std::optional<unsigned char> NextByte();
  void PushBack(unsigned char byte) { pending_ = byte; }
  Key DecodeUtf8(unsigned char lead);
  // nullopt: the ESC was dropped and reading goes on.
  std::optional<Key> AfterEscape();
  std::optional<Key> ControlSequence(bool bracket);

  ByteSource source_;
  std::optional<unsigned char> pending_;
  bool ended_ = false;
};

}  // namespace crv::prompt
