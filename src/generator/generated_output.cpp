#include "generator/generated_output.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace crv::generator {
namespace {

// Large enough that the blocks cost nothing to keep track of, small enough
// that the room left unused in the last one does not matter.
constexpr size_t kBlockSize = size_t{1} << 20;

}  // namespace

Result<void> HeldOutput::Write(std::string_view bytes) {
  size_ += bytes.size();
  while (!bytes.empty()) {
    if (blocks_.empty() || blocks_.back().size() == blocks_.back().capacity()) {
      blocks_.emplace_back().reserve(kBlockSize);
    }
    std::string& block = blocks_.back();
    const size_t taken = std::min(bytes.size(), block.capacity() - block.size());
    block.append(bytes.substr(0, taken));
    bytes.remove_prefix(taken);
  }
  return {};
}

Result<void> HeldOutput::Discard() {
  blocks_.clear();
  size_ = 0;
  return {};
}

Result<void> HeldOutput::Commit() {
  // The stream says only that it failed; the C library under it leaves the
  // system's reason in errno, which nothing else sets on the way here.
  errno = 0;
  bool written = true;
  for (std::string& block : blocks_) {
    if (written) written = static_cast<bool>(out_.write(block.data(), block.size()));
    std::string().swap(block);
  }
  blocks_.clear();
  if (written) written = static_cast<bool>(out_.flush());
  if (!written) {
    if (errno != 0) return Noted(Fail(std::strerror(errno)));
    return Fail("cannot write standard output");
  }
  return {};
}

}  // namespace crv::generator
