#include "platform/memory.h"

#include <sys/mman.h>

#include <cstdint>

namespace crv::platform {

void AdviseLargePages(void* data, size_t size) {
#ifdef MADV_HUGEPAGE
  // The common large page size; a system with larger ones still takes the
  // hint for the pages that fit.
  constexpr uintptr_t kLargePage = uintptr_t{2} << 20;
  const uintptr_t start = reinterpret_cast<uintptr_t>(data);
  const uintptr_t first = (start + kLargePage - 1) & ~(kLargePage - 1);
  const uintptr_t end = (start + size) & ~(kLargePage - 1);
  if (end > first) madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE);
#else
  (void)data;
  (void)size;
#endif
}

}  // namespace crv::platform
