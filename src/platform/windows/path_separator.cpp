#include "platform/path.h"

namespace crv::platform {
namespace {

bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Where the element that starts at `from` ends.
size_t ElementEnd(std::string_view path, size_t from) {
  while (from < path.size() && !IsPathSeparator(path[from])) ++from;
  return from;
}

}  // namespace

char PathSeparator() { return '\\'; }

bool IsPathSeparator(char c) { return c == '\\' || c == '/'; }

size_t VolumeNameLength(std::string_view path) {
  if (path.size() >= 2 && path[1] == ':' && IsLetter(path[0])) return 2;
  // \\host\share, and the device forms \\.\name and \\?\name.
  if (path.size() < 5 || !IsPathSeparator(path[0]) || !IsPathSeparator(path[1]) ||
      IsPathSeparator(path[2])) {
    return 0;
  }
  const size_t host_end = ElementEnd(path, 2);
  if (host_end + 1 >= path.size() || IsPathSeparator(path[host_end + 1])) return 0;
  return ElementEnd(path, host_end + 1);
}

}  // namespace crv::platform
