// Sixteen bytes looked at together, for the scans that must keep up with the
// network. A compiler vector: one register and one instruction per
// comparison where the machine has them, plain bytes where it has not.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace crv::codec {

inline constexpr size_t kBlockSize = 16;

// Arithmetic wraps in each byte; a comparison gives a ByteMask.
using ByteBlock = uint8_t __attribute__((vector_size(kBlockSize)));
// All ones in each byte where a comparison holds, zero elsewhere.
using ByteMask = int8_t __attribute__((vector_size(kBlockSize)));

inline ByteBlock LoadBlock(const uint8_t* at) {
  ByteBlock block;
  std::memcpy(&block, at, sizeof block);
  return block;
}

inline bool AllSet(ByteMask mask) {
  uint64_t halves[2];
  std::memcpy(halves, &mask, sizeof halves);
  return (halves[0] & halves[1]) == ~uint64_t{0};
}

inline bool AnySet(ByteMask mask) {
  uint64_t halves[2];
  std::memcpy(halves, &mask, sizeof halves);
  return (halves[0] | halves[1]) != 0;
}

}  // namespace crv::codec
