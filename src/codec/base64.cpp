#include "codec/base64.h"

#include <array>
#include <bit>
#include <cstring>

#include "codec/byte_block.h"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#include <immintrin.h>
#define CRV_BASE64_SSSE3 1
#endif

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

#ifdef CRV_BASE64_SSSE3
// Four groups at a time with byte shuffles, which the machine may lack: the
// build assumes only the baseline instruction set, so the caller asks first.
// Decodes the groups of `in` while all sixteen characters of a block are in
// the alphabet and returns the groups taken (a multiple of four). Each block
// goes out as a 16-byte store of which 12 bytes are kept: `at` must have room
// for 4 bytes beyond the decoded ones.
__attribute__((target("ssse3"))) size_t DecodeBlocksSsse3(const uint8_t* in, size_t groups,
                                                          char* at) {
  // A character is in the alphabet when its low-nibble class and its
  // high-nibble class share no bit; bytes from 0x80 up never are, since
  // every low-nibble class has bit 4, as their high-nibble class does.
  const __m128i low_class = _mm_setr_epi8(0x15, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11,
                                          0x11, 0x13, 0x1A, 0x1B, 0x1B, 0x1B, 0x1A);
  const __m128i high_class = _mm_setr_epi8(0x10, 0x10, 0x01, 0x02, 0x04, 0x08, 0x04, 0x08, 0x10,
                                           0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10);
  // What to add to a character for its value, by high nibble ("/" apart).
  const __m128i to_value = _mm_setr_epi8(0, 16, 19, 4, -65, -65, -71, -71, 0, 0, 0, 0, 0, 0, 0, 0);
  const __m128i slash = _mm_set1_epi8(0x2F);
  const __m128i nibble = _mm_set1_epi8(0x0F);
  const __m128i in_order = _mm_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1);
  // The text is far larger than the caches and read once, and the machine's
  // own prefetching stops at page boundaries: asking for it this far ahead
  // more than doubles the speed on some machines. A prefetch never faults,
  // so reaching past the text's end is harmless.
  constexpr size_t kPrefetchAhead = 2048;
  size_t done = 0;
  for (; done + 4 <= groups; done += 4, in += 16, at += 12) {
    _mm_prefetch(reinterpret_cast<const char*>(in) + kPrefetchAhead, _MM_HINT_T0);
    const __m128i text = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
    const __m128i high = _mm_and_si128(_mm_srli_epi32(text, 4), nibble);
    const __m128i low = _mm_and_si128(text, nibble);
    const __m128i classes =
        _mm_and_si128(_mm_shuffle_epi8(low_class, low), _mm_shuffle_epi8(high_class, high));
    if (_mm_movemask_epi8(_mm_cmpeq_epi8(classes, _mm_setzero_si128())) != 0xFFFF) break;
    const __m128i is_slash = _mm_cmpeq_epi8(text, slash);
    const __m128i values =
        _mm_add_epi8(text, _mm_shuffle_epi8(to_value, _mm_add_epi8(is_slash, high)));
    // Pairs of 6-bit values into 12 bits, pairs of those into 24.
    const __m128i pairs = _mm_maddubs_epi16(values, _mm_set1_epi32(0x01400140));
    const __m128i groups24 = _mm_madd_epi16(pairs, _mm_set1_epi32(0x00011000));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(at), _mm_shuffle_epi8(groups24, in_order));
  }
  return done;
}

// The processor is asked with cpuid on first use, not through the compiler's
// feature test: that one links in a constructor which queries the processor
// at every start, a cost each completion key press would pay (cpuid traps to
// the hypervisor on a virtual machine).
bool HasSsse3() {
  static const bool has = [] {
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    return __get_cpuid(1, &eax, &ebx, &ecx, &edx) != 0 && (ecx & bit_SSSE3) != 0;
  }();
  return has;
}

// How many characters at the start of `in` are in the alphabet, taken 32 at
// a time (two blocks): the pair that holds the first other character, and
// any remainder, is left for the caller. The same classes as above.
__attribute__((target("avx2"))) size_t AlphabetPairsAvx2(const uint8_t* in, size_t size) {
  const __m256i low_class =
      _mm256_setr_epi8(0x15, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x13, 0x1A, 0x1B,
                       0x1B, 0x1B, 0x1A, 0x15, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11,
                       0x13, 0x1A, 0x1B, 0x1B, 0x1B, 0x1A);
  const __m256i high_class =
      _mm256_setr_epi8(0x10, 0x10, 0x01, 0x02, 0x04, 0x08, 0x04, 0x08, 0x10, 0x10, 0x10, 0x10, 0x10,
                       0x10, 0x10, 0x10, 0x10, 0x10, 0x01, 0x02, 0x04, 0x08, 0x04, 0x08, 0x10, 0x10,
                       0x10, 0x10, 0x10, 0x10, 0x10, 0x10);
  const __m256i nibble = _mm256_set1_epi8(0x0F);
  size_t i = 0;
  for (; i + 32 <= size; i += 32) {
    const __m256i text = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + i));
    const __m256i high = _mm256_and_si256(_mm256_srli_epi32(text, 4), nibble);
    const __m256i low = _mm256_and_si256(text, nibble);
    const __m256i classes = _mm256_and_si256(_mm256_shuffle_epi8(low_class, low),
                                             _mm256_shuffle_epi8(high_class, high));
    if (_mm256_movemask_epi8(_mm256_cmpeq_epi8(classes, _mm256_setzero_si256())) != -1) break;
  }
  return i;
}

// AVX2 also needs the system to keep the upper halves of the vector
// registers across switches (XCR0 bits 1 and 2).
bool HasAvx2() {
  static const bool has = [] {
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (__get_cpuid(1, &eax, &ebx, &ecx, &edx) == 0) return false;
    if ((ecx & bit_OSXSAVE) == 0 || (ecx & bit_AVX) == 0) return false;
    unsigned xcr0_low = 0, xcr0_high = 0;
    __asm__("xgetbv" : "=a"(xcr0_low), "=d"(xcr0_high) : "c"(0));
    if ((xcr0_low & 0x6) != 0x6) return false;
    if (__get_cpuid_max(0, nullptr) < 7) return false;
    __cpuid_count(7, 0, eax, ebx, ecx, edx);
    return (ebx & bit_AVX2) != 0;
  }();
  return has;
}
#endif

// Decodes the whole groups of alphabet characters at the start of `in` onto
// the end of `out`, up to the first group that holds anything else; returns
// the characters taken (a multiple of four).
size_t DecodeGroups(const uint8_t* in, size_t size, std::string& out) {
  const size_t groups = size / 4;
  if (groups == 0) return 0;
  const size_t old_size = out.size();
  size_t done = 0;
  // Blocks of groups go out as stores wider than the bytes they decode, the
  // last few of which the next store overwrites: room for them is asked for
  // and not kept. The size handed to the callback may exceed the one asked
  // for (a libstdc++ 12 quirk); only the bytes decoded are kept.
  out.resize_and_overwrite(old_size + groups * 3 + 4, [&](char* bytes, size_t) {
    char* at = bytes + old_size;
#ifdef CRV_BASE64_SSSE3
    if (HasSsse3()) {
      done = DecodeBlocksSsse3(in, groups, at);
      in += done * 4;
      at += done * 3;
    }
#endif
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
#ifdef CRV_BASE64_SSSE3
  // Two blocks at a time where the machine can: this check may run while a
  // body arrives, on the thread that receives it.
  if (HasAvx2()) i = AlphabetPairsAvx2(in, size);
#endif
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

size_t Base64Decoder::DecodeRun(std::string_view text, std::string& out) {
  if (failed_ || awaiting_pad_ || ended_ || count_ != 0) return 0;
  const size_t run = DecodeGroups(reinterpret_cast<const uint8_t*>(text.data()), text.size(), out);
  offset_ += run;
  return run;
}

bool Base64Decoder::Finish() const { return !failed_ && !awaiting_pad_ && count_ == 0; }

}  // namespace crv::codec
