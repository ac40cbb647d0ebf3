/*
 * Collects an opened file's chunks into one string, up to a limit.
 */
#include <string>

#include "platform/fs.h"

namespace crv::platform {

Result<std::string> ReadToEnd(InputFile& file, const std::string& path, size_t max_bytes) {
  std::string content;
  char buffer[65536];
  for (;;) {
    auto n = file.Read(buffer, sizeof buffer);
    if (!n) return std::unexpected(n.error());
    if (*n == 0) return content;
    // Subtracting cannot wrap, since the content never exceeds the limit; adding could overflow.
    if (*n > max_bytes - content.size()) {
      return Fail("read " + path + ": larger than " + std::to_string(max_bytes) + " bytes");
    }
    content.append(buffer, *n);
  }
}

}  // namespace crv::platform
