/*
 * Decides from the text alone, without touching the disk, whether a project name stays inside the
 * configuration folder.
 */
#include "config/project_name.h"

#include "platform/path.h"

namespace crv::config {

Result<ProjectName> ProjectName::Parse(std::string_view text) {
  auto refused = [&] {
    return Fail("project name \"" + std::string(text) +
                "\" must name a folder inside the configuration folder");
  };
  if (platform::VolumeNameLength(text) > 0) return refused();
  if (!text.empty() && platform::IsPathSeparator(text.front())) return refused();
  size_t start = 0;
  // Runs one step past the end so that the last element is checked too: "a/.." is refused at index
  // 4.
  for (size_t at = 0; at <= text.size(); ++at) {
    if (at < text.size() && !platform::IsPathSeparator(text[at])) continue;
    if (text.substr(start, at - start) == "..") return refused();
    start = at + 1;
  }
  return ProjectName(text);
}

}  // namespace crv::config
