#include "prompt/key_reader.h"

#include <string>

namespace crv::prompt {
namespace {

constexpr unsigned char kEscape = 27;
constexpr char32_t kReplacement = 0xFFFD;
constexpr char32_t kCtrlA = 1;
constexpr char32_t kCtrlD = 4;
constexpr char32_t kCtrlE = 5;
// Longer parameter runs are still read to their end, just not kept.
constexpr size_t kMaxParameterBytes = 16;

Key Char(char32_t ch) { return Key{KeyKind::kChar, ch}; }
Key Kind(KeyKind kind) { return Key{kind, 0}; }

std::optional<Key> ByFinalLetter(unsigned char final) {
  switch (final) {
    case 'A':
      return Kind(KeyKind::kUp);
    case 'B':
      return Kind(KeyKind::kDown);
    case 'C':
      return Kind(KeyKind::kRight);
    case 'D':
      return Kind(KeyKind::kLeft);
    case 'H':
      return Char(kCtrlA);
    case 'F':
      return Char(kCtrlE);
    default:
      return std::nullopt;
  }
}

bool IsContinuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

}  // namespace

std::optional<unsigned char> KeyReader::NextByte() {
  if (pending_) {
    unsigned char byte = *pending_;
    pending_.reset();
    return byte;
  }
  if (ended_) return std::nullopt;
  std::optional<unsigned char> byte = source_();
  if (!byte) ended_ = true;
  return byte;
}

Key KeyReader::Next() {
  for (;;) {
    std::optional<unsigned char> byte = NextByte();
    if (!byte) return Kind(KeyKind::kEnd);
    if (*byte != kEscape) return DecodeUtf8(*byte);
    if (std::optional<Key> key = AfterEscape()) return *key;
  }
}

Key KeyReader::DecodeUtf8(unsigned char lead) {
  if (lead < 0x80) return Char(lead);
  size_t more = 0;
  char32_t ch = 0;
  // The range the second byte must fall in rules out overlong forms,
  // surrogates and code points above U+10FFFF.
  unsigned char low = 0x80, high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    more = 1;
    ch = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    more = 2;
    ch = lead & 0x0F;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    more = 3;
    ch = lead & 0x07;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return Char(kReplacement);
  }
  for (size_t i = 0; i < more; ++i) {
    std::optional<unsigned char> byte = NextByte();
    if (!byte) return Char(kReplacement);
    bool fits = i == 0 ? (*byte >= low && *byte <= high) : IsContinuation(*byte);
    if (!fits) {
      // The cut-off start counts once; the byte that broke it is read anew.
      PushBack(*byte);
      return Char(kReplacement);
    }
    ch = (ch << 6) | (*byte & 0x3F);
  }
  return Char(ch);
}

std::optional<Key> KeyReader::AfterEscape() {
  std::optional<unsigned char> byte = NextByte();
  if (!byte) return Kind(KeyKind::kEnd);
  switch (*byte) {
    case 'b':
    case 'd':
    case 'f':
    case 8:
    case 127:
      return Kind(KeyKind::kNone);
    case '[':
      return ControlSequence(true);
    case 'O':
      return ControlSequence(false);
    default:
      PushBack(*byte);
      return std::nullopt;
  }
}

// ESC [ takes parameter bytes (0x30-0x3F) and intermediate bytes (0x20-0x2F)
// up to a final byte (0x40-0x7E); ESC O takes the final byte alone. Any other
// byte breaks the sequence off: it is dropped and that byte is read anew.
std::optional<Key> KeyReader::ControlSequence(bool bracket) {
  std::string parameters;
  for (;;) {
    std::optional<unsigned char> byte = NextByte();
    if (!byte) return Kind(KeyKind::kEnd);
    unsigned char b = *byte;
    if (b >= 0x40 && b <= 0x7E) {
      if (parameters.empty()) {
        if (std::optional<Key> key = ByFinalLetter(b)) return key;
      }
      if (bracket && parameters == "3" && b == '~') return Char(kCtrlD);
      return Kind(KeyKind::kNone);
    }
    if (bracket && b >= 0x20 && b <= 0x3F) {
      if (parameters.size() < kMaxParameterBytes) parameters += static_cast<char>(b);
      continue;
    }
    PushBack(b);
    return std::nullopt;
  }
}

}  // namespace crv::prompt
