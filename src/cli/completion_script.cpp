// The completion scripts written by the shell children of "completion".
#include "cli/completion.h"

namespace crv::cli {

// Not written yet: the scripts come with the completion work. Until then the
// shell children print nothing and succeed.
Result<void> WriteCompletionScript(Shell /*shell*/, CommandNode& /*root*/,
                                   bool /*with_descriptions*/, std::ostream& /*out*/) {
  return {};
}

}  // namespace crv::cli
