/*
 * Splits text into UTF-8 sequences and judges each one. ScanUtf8 does the work for a single
 * sequence; the other two step through the text by the length it returns, which is at least 1 even
 * for a bad byte, so their loops always move on.
 */
#include "codec/utf8.h"

namespace crv::codec {

Utf8Sequence ScanUtf8(std::string_view text) {
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(0);
  if (lead < 0x80) return {true, 1};
  size_t length;
  unsigned char low = 0x80, high = 0xBF;  // allowed range of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;   // overlong
    if (lead == 0xED) high = 0x9F;  // surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;   // overlong
    if (lead == 0xF4) high = 0x8F;  // above U+10FFFF
  } else {
    return {false, 1};
  }
  size_t taken = 1;
  // For E2 82 41 the third byte is out of range, so the result is {false, 2} and the next scan
  // starts at 41, which is kept.
  while (taken < length && taken < text.size()) {
    const unsigned char next = byte(taken);
    const unsigned char min = taken == 1 ? low : 0x80;
    const unsigned char max = taken == 1 ? high : 0xBF;
    if (next < min || next > max) break;
    ++taken;
  }
  return {taken == length, taken};
}

bool IsValidUtf8(std::string_view text) {
  for (size_t i = 0; i < text.size();) {
    if (static_cast<unsigned char>(text[i]) < 0x80) {
      ++i;
      continue;
    }
    const Utf8Sequence sequence = ScanUtf8(text.substr(i));
    if (!sequence.well_formed) return false;
    i += sequence.length;
  }
  return true;
}

std::string RepairUtf8(std::string_view text) {
  std::string out;
  // Only a first guess: a single bad byte grows to the three bytes of U+FFFD.
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    const Utf8Sequence sequence = ScanUtf8(text.substr(i));
    if (sequence.well_formed) {
      out.append(text.substr(i, sequence.length));
    } else {
      out += "\xEF\xBF\xBD";
    }
    i += sequence.length;
  }
  return out;
}

}  // namespace crv::codec
