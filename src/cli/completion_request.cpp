// The answer of the hidden completion request command.
#include "cli/completion.h"

namespace crv::cli {

// Not written yet: candidates come with the completion work. Until then a
// request prints nothing and succeeds.
Result<int> AnswerCompletionRequest(CommandNode& /*request*/,
                                    const std::vector<std::string>& /*args*/) {
  return 0;
}

}  // namespace crv::cli
