/*
 * Decodes, encodes, checks and repairs UTF-8. DecodeUtf8 holds the rules for what is well-formed,
 * and the whole-text functions step through their input by the length it reports, which is at
 * least 1 even for a bad sequence. IncompleteUtf8Tail stands apart and looks only at lead bytes.
 */
#include "base/utf8.h"

#include <cstdint>
#include <cstring>

namespace crv::base {

Utf8Char DecodeUtf8(std::string_view text) {
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(0);
  if (lead < 0x80) return {Utf8Status::kValid, lead, 1};
  size_t length;
  char32_t code_point;
  // Narrowing the range of the second byte is what rules out overlong forms,
  // surrogates and code points past U+10FFFF, before any arithmetic.
  unsigned char low = 0x80, high = 0xBF;
  // C0 and C1 are left out because they could only begin overlong forms of ASCII.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    code_point = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    code_point = lead & 0x0F;
    // After E0 a second byte below A0 would encode a value under 0x800; after ED, one above 9F
    // would give a surrogate.
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    code_point = lead & 0x07;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return {Utf8Status::kIllFormed, 0, 1};
  }
  for (size_t taken = 1; taken < length; ++taken) {
    // Tested before the byte is read, which keeps the read inside the text.
    if (taken == text.size()) return {Utf8Status::kTruncated, 0, taken};
    const unsigned char next = byte(taken);
    const unsigned char min = taken == 1 ? low : 0x80;
    const unsigned char max = taken == 1 ? high : 0xBF;
    // The breaking byte is not counted, so the caller decodes it afresh: "\xE2\x82(" covers 2
    // bytes and "(" survives.
    if (next < min || next > max) return {Utf8Status::kIllFormed, 0, taken};
    // Each byte adds six bits. For E2 82 AC the value goes 0x2, 0x82, 0x20AC.
    code_point = (code_point << 6) | (next & 0x3F);
  }
  return {Utf8Status::kValid, code_point, length};
}

void AppendUtf8(std::string& out, char32_t code_point) {
  if (code_point < 0x80) {
    out += static_cast<char>(code_point);
  } else if (code_point < 0x800) {
    // The high bits go in the lead byte and the low six in the next: 0xE9 becomes C3 A9.
    out += static_cast<char>(0xC0 | (code_point >> 6));
    out += static_cast<char>(0x80 | (code_point & 0x3F));
  } else if (code_point < 0x10000) {
    out += static_cast<char>(0xE0 | (code_point >> 12));
    out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code_point & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code_point >> 18));
    out += static_cast<char>(0x80 | ((code_point >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code_point & 0x3F));
  }
}

bool IsValidUtf8(std::string_view text) {
  for (size_t i = 0; i < text.size();) {
    // Most text is ASCII: skip it eight bytes at a time, and without a call.
    uint64_t word = 0;
    if (i + sizeof word <= text.size()) {
      std::memcpy(&word, text.data() + i, sizeof word);
      // A set top bit in any of the eight bytes means non-ASCII; byte order makes no difference to
      // this test.
      if ((word & 0x8080808080808080u) == 0) {
        i += sizeof word;
        continue;
      }
    }
    if (static_cast<unsigned char>(text[i]) < 0x80) {
      ++i;
      continue;
    }
    const Utf8Char decoded = DecodeUtf8(text.substr(i));
    if (decoded.status != Utf8Status::kValid) return false;
    i += decoded.length;
  }
  return true;
}

std::string RepairUtf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    const Utf8Char decoded = DecodeUtf8(text.substr(i));
    if (decoded.status == Utf8Status::kValid) {
      out.append(text.substr(i, decoded.length));
    } else {
      out += "\xEF\xBF\xBD";
    }
    i += decoded.length;
  }
  return out;
}

size_t IncompleteUtf8Tail(std::string_view text) {
  // Three bytes back suffice, since a character has at most four and an incomplete one at most
  // three.
  for (size_t back = 1; back <= 3 && back <= text.size(); ++back) {
    const auto byte = static_cast<unsigned char>(text[text.size() - back]);
    if ((byte & 0xC0) == 0x80) continue;  // a continuation byte: look further back
    const size_t length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
    // In "a\xE2\x82" the lead is 2 back and announces 3 bytes, so 2 are held back; a complete
    // character gives 0.
    return length > back ? back : 0;
  }
  return 0;
}

}  // namespace crv::base
