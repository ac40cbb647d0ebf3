#include "codec/base64.h"

#include <array>
#include <bit>
#include <cstring>

#include "codec/byte_block.h"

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

// The value of each character moved to its place in the 24 bits of a group,
// one table per place in the group; a character outside the alphabet sets
// kNotInGroup whatever its place.
constexpr uint32_t kNotInGroup = uint32_t{1} << 24;

constexpr std::array<uint32_t, 256> MakeGroupTable(int shift) {
  std::array<uint32_t, 256> table{};
  for (size_t c = 0; c < 256; ++c) {
    const uint8_t value = kDecodeTable[c];
    table[c] = value == kInvalid ? kNotInGroup : uint32_t{value} << shift;
  }
  return table;
}

constexpr std::array<uint32_t, 256> kFirst = MakeGroupTable(18);
constexpr std::array<uint32_t, 256> kSecond = MakeGroupTable(12);
constexpr std::array<uint32_t, 256> kThird = MakeGroupTable(6);
constexpr std::array<uint32_t, 256> kFourth = MakeGroupTable(0);

// The bits of the group at `in`, with kNotInGroup set unless all four
// characters are in the alphabet.
inline uint32_t Group(const uint8_t* in) {
  return kFirst[in[0]] | kSecond[in[1]] | kThird[in[2]] | kFourth[in[3]];
}

// Decodes the whole groups of alphabet characters at the start of `in` onto
// the end of `out`, up to the first group that holds anything else; returns
// the characters taken (a multiple of four).
size_t DecodeGroups(const uint8_t* in, size_t size, std::string& out) {
  const size_t groups = size / 4;
  if (groups == 0) return 0;
  const size_t old_size = out.size();
  size_t done = 0;
  // Two groups go out as one 8-byte store, the last two bytes of which the
  // next store overwrites: room for them is asked for and not kept. The size
  // handed to the callback may exceed the one asked for (a libstdc++ 12
  // quirk); only the bytes decoded are kept.
  out.resize_and_overwrite(old_size + groups * 3 + 2, [&](char* bytes, size_t) {
    char* at = bytes + old_size;
    if constexpr (std::endian::native == std::endian::little) {
      for (; done + 2 <= groups; done += 2, in += 8, at += 6) {
        const uint32_t first = Group(in);
        const uint32_t second = Group(in + 4);
        if ((first | second) & kNotInGroup) break;
        const uint64_t ordered = std::byteswap(((uint64_t{first} << 24) | second) << 16);
        std::memcpy(at, &ordered, 8);
      }
    }
    for (; done < groups; ++done, in += 4, at += 3) {
      const uint32_t group = Group(in);
      if (group & kNotInGroup) break;
      at[0] = static_cast<char>(group >> 16);
      at[1] = static_cast<char>(group >> 8);
      at[2] = static_cast<char>(group);
    }
    return old_size + done * 3;
  });
  return done * 4;
}

// How many characters at the start of `in` are in the alphabet, found a
// block at a time; the block that holds the first other character (and any
// remainder of fewer than a block) is left for the caller to take one by one.
size_t AlphabetRun(const uint8_t* in, size_t size) {
  size_t i = 0;
  for (; i + kBlockSize <= size; i += kBlockSize) {
    const ByteBlock text = LoadBlock(in + i);
    // Letters of either case (folded to lower case), digits, and "+" and
    // "/", which differ only in bit 2.
    const ByteBlock letter = (text | 0x20) - 'a';
    const ByteBlock digit = text - '0';
    if (!AllSet((letter <= 25) | (digit <= 9) | ((text | 4) == '/'))) break;
  }
  return i;
}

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
  const auto* in = reinterpret_cast<const uint8_t*>(text.data());
  size_t i = 0;
  // Marks the text malformed at the character just taken.
  const auto fault = [&] {
    failed_ = true;
    offset_ += i - 1;
    return false;
  };
  while (i < size) {
    // Runs of alphabet characters are the bulk of any text: they go a block
    // at a time, and only what breaks a run goes by the rules below.
    if (!awaiting_pad_ && !ended_) {
      if constexpr (kKeep) {
        if (count_ == 0) i += DecodeGroups(in + i, size - i, *out);
      } else {
        const size_t run = AlphabetRun(in + i, size - i);
        count_ = static_cast<int>((static_cast<size_t>(count_) + run) & 3);
        i += run;
      }
      if (i == size) break;
    }

    const char ch = static_cast<char>(in[i++]);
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

size_t Base64Decoder::CheckRun(std::string_view text) {
  if (failed_ || awaiting_pad_ || ended_) return 0;
  const size_t run = AlphabetRun(reinterpret_cast<const uint8_t*>(text.data()), text.size());
  count_ = static_cast<int>((static_cast<size_t>(count_) + run) & 3);
  offset_ += run;
  return run;
}

bool Base64Decoder::Finish() const { return !failed_ && !awaiting_pad_ && count_ == 0; }

}  // namespace crv::codec
