#include "codec/base64.h"

#include <array>

namespace crv::codec {
namespace {

constexpr uint8_t kInvalid = 0xFF;

constexpr std::array<uint8_t, 256> MakeDecodeTable() {
  std::array<uint8_t, 256> table{};
  for (auto& entry : table) entry = kInvalid;
  constexpr std::string_view kAlphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (size_t i = 0; i < kAlphabet.size(); ++i) {
    table[static_cast<uint8_t>(kAlphabet[i])] = static_cast<uint8_t>(i);
  }
  return table;
}

constexpr std::array<uint8_t, 256> kDecodeTable = MakeDecodeTable();

}  // namespace

bool Base64Decoder::Decode(std::string_view text, std::string& out) {
  if (failed_) return false;
  const size_t size = text.size();
  size_t i = 0;
  while (i < size) {
    // Whole groups of plain characters are the bulk of any text.
    if (count_ == 0 && !awaiting_pad_ && !ended_) {
      while (i + 4 <= size) {
        const uint8_t a = kDecodeTable[static_cast<uint8_t>(text[i])];
        const uint8_t b = kDecodeTable[static_cast<uint8_t>(text[i + 1])];
        const uint8_t c = kDecodeTable[static_cast<uint8_t>(text[i + 2])];
        const uint8_t d = kDecodeTable[static_cast<uint8_t>(text[i + 3])];
        if ((a | b | c | d) & 0xC0) break;
        const uint32_t group = (uint32_t{a} << 18) | (uint32_t{b} << 12) | (uint32_t{c} << 6) | d;
        const char bytes[3] = {static_cast<char>(group >> 16), static_cast<char>(group >> 8),
                               static_cast<char>(group)};
        out.append(bytes, 3);
        i += 4;
      }
      if (i == size) break;
    }

    const char ch = text[i++];
    if (ch == '\n' || ch == '\r') continue;
    if (ended_) {
      failed_ = true;
      return false;
    }
    if (awaiting_pad_) {
      if (ch != '=') {
        failed_ = true;
        return false;
      }
      out += static_cast<char>((values_[0] << 2) | (values_[1] >> 4));
      awaiting_pad_ = false;
      ended_ = true;
      count_ = 0;
      continue;
    }
    const uint8_t value = kDecodeTable[static_cast<uint8_t>(ch)];
    if (value != kInvalid) {
      values_[count_++] = value;
      if (count_ == 4) {
        out += static_cast<char>((values_[0] << 2) | (values_[1] >> 4));
        out += static_cast<char>((values_[1] << 4) | (values_[2] >> 2));
        out += static_cast<char>((values_[2] << 6) | values_[3]);
        count_ = 0;
      }
      continue;
    }
    if (ch == '=' && count_ == 2) {
      awaiting_pad_ = true;
      continue;
    }
    if (ch == '=' && count_ == 3) {
      out += static_cast<char>((values_[0] << 2) | (values_[1] >> 4));
      out += static_cast<char>((values_[1] << 4) | (values_[2] >> 2));
      ended_ = true;
      count_ = 0;
      continue;
    }
    failed_ = true;
    return false;
  }
  return true;
}

bool Base64Decoder::Finish() const { return !failed_ && !awaiting_pad_ && count_ == 0; }

}  // namespace crv::codec
