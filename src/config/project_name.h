// The name of a project, checked once where it comes in: the store keeps a
// project's files in the folder of that name inside the configuration
// folder, and takes only a name that stays there.
#pragma once

#include <string>
#include <string_view>

#include "base/result.h"

namespace crv::config {

class ProjectName {
 public:
  // Fails for a name that is absolute or has a ".." element, since its
  // folder would lie outside the configuration folder ("project name
  // \"<text>\" must name a folder inside the configuration folder"). Names
  // with separators (nested projects) and the empty name are fine.
  static Result<ProjectName> Parse(std::string_view text);

  // The name as it was given.
  const std::string& Text() const { return text_; }

 private:
  explicit ProjectName(std::string_view text) : text_(text) {}

  std::string text_;
};

}  // namespace crv::config
