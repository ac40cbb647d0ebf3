/*
 * Cleans and joins paths as text: the volume name is split off, the rest is reduced to a list of
 * parts, and both are written back with one kind of separator.
 */
#include "platform/path.h"

#include <vector>

namespace crv::platform {

std::string CleanPath(std::string_view path) {
  const char sep = PathSeparator();
  const size_t volume_length = VolumeNameLength(path);
  std::string out;
  for (char c : path.substr(0, volume_length)) out.push_back(IsPathSeparator(c) ? sep : c);
  path.remove_prefix(volume_length);
  if (path.empty()) {
    // A share name stands for its root; a bare drive for its current folder.
    if (volume_length > 2) return out;
    return out + ".";
  }

  const bool rooted = IsPathSeparator(path.front());
  std::vector<std::string_view> parts;
  size_t leading_dotdots = 0;
  size_t start = 0;
  // "<=" allows one last empty part after a trailing separator; it is skipped like any other.
  while (start <= path.size()) {
    size_t end = start;
    while (end < path.size() && !IsPathSeparator(path[end])) ++end;
    std::string_view part = path.substr(start, end - start);
    start = end + 1;
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      // Leading ".." parts must not be popped by later ones: relative "a/../../b" drops "a", keeps
      // the second ".." and gives "../b".
      if (parts.size() > leading_dotdots) {
        parts.pop_back();
      } else if (!rooted) {
        parts.push_back(part);
        ++leading_dotdots;
      }
      continue;
    }
    parts.push_back(part);
  }
  if (rooted) out.push_back(sep);
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out.push_back(sep);
    out.append(parts[i]);
  }
  if (!rooted && parts.empty()) out.push_back('.');
  return out;
}

std::string JoinPath(std::initializer_list<std::string_view> elements) {
  std::string joined;
  bool any = false;
  for (std::string_view element : elements) {
    // Skipping empty elements keeps {"", "a"} from turning into a rooted path.
    if (element.empty()) continue;
    if (any) joined.push_back(PathSeparator());
    joined.append(element);
    any = true;
  }
  if (!any) return "";
  return CleanPath(joined);
}

}  // namespace crv::platform
