#include "prompt/key_reader.h"

#include <string>
#include <string_view>

#include "base/utf8.h"

namespace crv::prompt {
namespace {

constexpr unsigned char kEscape = 27;
constexpr char32_t kReplacement = base::kReplacementCharacter;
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
  char bytes[4] = {static_cast<char>(lead)};
  size_t size = 1;
  for (;;) {
    const base::Utf8Char decoded = base::DecodeUtf8(std::string_view(bytes, size));
    switch (decoded.status) {
      case base::Utf8Status::kValid:
        return Char(decoded.code_point);
      case base::Utf8Status::kIllFormed:
        // The cut-off start counts once; the byte that broke it is read anew.
        if (decoded.length < size) PushBack(static_cast<unsigned char>(bytes[size - 1]));
        return Char(kReplacement);
      case base::Utf8Status::kTruncated:
        break;
    }
    std::optional<unsigned char> byte = NextByte();
    if (!byte) return Char(kReplacement);
    bytes[size++] = static_cast<char>(*byte);
  }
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
