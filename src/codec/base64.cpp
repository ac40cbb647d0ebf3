#include "codec/base64.h"

#include <array>

namespace crv::codec {
namespace {

constexpr uint8_t kInvalid = 0xFF;
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

constexpr std::array<uint8_t, 256> MakeDecodeTable() {
  std::array<uint8_t, 256> table{};
  for (auto& entry : table) entry = kInvalid;
  for (size_t i = 0; i < 64; ++i) {
    table[static_cast<uint8_t>(kAlphabet[i])] = static_cast<uint8_t>(i);
  }
  return table;
}

constexpr std::array<uint8_t, 256> kDecodeTable = MakeDecodeTable();

// Writes the four characters of three bytes at `out`.
inline void EncodeGroup(const uint8_t* in, char* out) {
  const uint32_t group = (uint32_t{in[0]} << 16) | (uint32_t{in[1]} << 8) | in[2];
  out[0] = kAlphabet[group >> 18];
  out[1] = kAlphabet[(group >> 12) & 0x3F];
  out[2] = kAlphabet[(group >> 6) & 0x3F];
  out[3] = kAlphabet[group & 0x3F];
}

}  // namespace

void Base64Encoder::Write(std::string_view bytes) {
  if (finished_ || bytes.empty()) return;
  const auto* in = reinterpret_cast<const uint8_t*>(bytes.data());
  size_t size = bytes.size();
  // Complete the group left over from the last piece first.
  if (pending_count_ > 0) {
    while (pending_count_ < 2 && size > 0) {
      pending_[pending_count_++] = *in++;
      --size;
    }
    if (size == 0) return;
    const uint8_t group[3] = {pending_[0], pending_[1], *in++};
    --size;
    char text[4];
    EncodeGroup(group, text);
    out_.append(text, 4);
    pending_count_ = 0;
  }
  const size_t groups = size / 3;
  if (groups > 0) {
    const size_t old_size = out_.size();
    const size_t new_size = old_size + groups * 4;
    // The size handed to the callback may exceed the one asked for when the
    // string grows (a libstdc++ 12 quirk), so the callback returns its own.
    out_.resize_and_overwrite(new_size, [&](char* text, size_t) {
      text += old_size;
      for (size_t g = 0; g < groups; ++g, in += 3, text += 4) EncodeGroup(in, text);
      return new_size;
    });
    size -= groups * 3;
  }
  for (size_t i = 0; i < size; ++i) pending_[pending_count_++] = in[i];
}

void Base64Encoder::Finish() {
  if (finished_) return;
  finished_ = true;
  if (pending_count_ == 0) return;
  const uint8_t group[3] = {pending_[0], pending_count_ == 2 ? pending_[1] : uint8_t{0}, 0};
  char text[4];
  EncodeGroup(group, text);
  text[3] = '=';
  if (pending_count_ == 1) text[2] = '=';
  out_.append(text, 4);
  pending_count_ = 0;
}

std::string EncodeBase64(std::string_view bytes) {
  std::string text;
  text.reserve(Base64Encoder::EncodedSize(bytes.size()));
  Base64Encoder encoder(text);
  encoder.Write(bytes);
  encoder.Finish();
  return text;
}

template <bool kKeep>
bool Base64Decoder::Take(std::string_view text, std::string* out) {
  if (failed_) return false;
  const size_t size = text.size();
  size_t i = 0;
  // Marks the text malformed at the character just taken.
  const auto fault = [&] {
    failed_ = true;
    offset_ += i - 1;
    return false;
  };
  while (i < size) {
    // Whole groups of plain characters are the bulk of any text.
    if (count_ == 0 && !awaiting_pad_ && !ended_) {
      while (i + 4 <= size) {
        const uint8_t a = kDecodeTable[static_cast<uint8_t>(text[i])];
        const uint8_t b = kDecodeTable[static_cast<uint8_t>(text[i + 1])];
        const uint8_t c = kDecodeTable[static_cast<uint8_t>(text[i + 2])];
        const uint8_t d = kDecodeTable[static_cast<uint8_t>(text[i + 3])];
        if ((a | b | c | d) & 0xC0) break;
        if constexpr (kKeep) {
          const uint32_t group = (uint32_t{a} << 18) | (uint32_t{b} << 12) | (uint32_t{c} << 6) | d;
          const char bytes[3] = {static_cast<char>(group >> 16), static_cast<char>(group >> 8),
                                 static_cast<char>(group)};
          out->append(bytes, 3);
        }
        i += 4;
      }
      if (i == size) break;
    }

    const char ch = text[i++];
    if (ch == '\n' || ch == '\r') continue;
    if (ended_) return fault();
    if (awaiting_pad_) {
      if (ch != '=') return fault();
      if constexpr (kKeep) *out += static_cast<char>((values_[0] << 2) | (values_[1] >> 4));
      awaiting_pad_ = false;
      ended_ = true;
      count_ = 0;
      continue;
    }
    const uint8_t value = kDecodeTable[static_cast<uint8_t>(ch)];
    if (value != kInvalid) {
      values_[count_++] = value;
      if (count_ == 4) {
        if constexpr (kKeep) {
          *out += static_cast<char>((values_[0] << 2) | (values_[1] >> 4));
          *out += static_cast<char>((values_[1] << 4) | (values_[2] >> 2));
          *out += static_cast<char>((values_[2] << 6) | values_[3]);
        }
        count_ = 0;
      }
      continue;
    }
    if (ch == '=' && count_ == 2) {
      awaiting_pad_ = true;
      continue;
    }
    if (ch == '=' && count_ == 3) {
      if constexpr (kKeep) {
        *out += static_cast<char>((values_[0] << 2) | (values_[1] >> 4));
        *out += static_cast<char>((values_[1] << 4) | (values_[2] >> 2));
      }
      ended_ = true;
      count_ = 0;
      continue;
    }
    return fault();
  }
  offset_ += size;
  return true;
}

bool Base64Decoder::Decode(std::string_view text, std::string& out) {
  return Take<true>(text, &out);
}

bool Base64Decoder::Check(std::string_view text) { return Take<false>(text, nullptr); }

bool Base64Decoder::Finish() const { return !failed_ && !awaiting_pad_ && count_ == 0; }

}  // namespace crv::codec
