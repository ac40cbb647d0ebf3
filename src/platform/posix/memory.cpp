#include "platform/memory.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace crv::platform {

bool PopulateForWriting(void* data, size_t size) {
#ifdef MADV_POPULATE_WRITE
  // The call takes whole pages: those the range only partly covers are
  // included, which is harmless, since populating writes no byte.
  const uintptr_t page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
  const uintptr_t start = reinterpret_cast<uintptr_t>(data) & ~(page - 1);
  const uintptr_t end = reinterpret_cast<uintptr_t>(data) + size;
  if (size == 0) return true;
  if (madvise(reinterpret_cast<void*>(start), end - start, MADV_POPULATE_WRITE) == 0) return true;
  // Older kernels do not know the advice; anything else (memory short, a
  // signal) is only a missed head start.
  return errno != EINVAL;
#else
  (void)data;
  (void)size;
  return false;
#endif
}

}  // namespace crv::platform
