#include "platform/path.h"

#include <vector>

namespace crv::platform {

std::string CleanPath(std::string_view path) {
  const char sep = PathSeparator();
  if (path.empty()) return ".";
  const bool rooted = path.front() == sep;
  std::vector<std::string_view> parts;
  size_t leading_dotdots = 0;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find(sep, start);
    if (end == std::string_view::npos) end = path.size();
    std::string_view part = path.substr(start, end - start);
    start = end + 1;
    if (part.empty() || part == ".") continue;
    if (part == "..") {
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
  std::string out;
  if (rooted) out.push_back(sep);
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out.push_back(sep);
    out.append(parts[i]);
  }
  if (out.empty()) return ".";
  return out;
}

std::string JoinPath(std::initializer_list<std::string_view> elements) {
  std::string joined;
  bool any = false;
  for (std::string_view element : elements) {
    if (element.empty()) continue;
    if (any) joined.push_back(PathSeparator());
    joined.append(element);
    any = true;
  }
  if (!any) return "";
  return CleanPath(joined);
}

}  // namespace crv::platform
