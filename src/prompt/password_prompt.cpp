#include "prompt/password_prompt.h"

namespace crv::prompt {

Result<std::string> PasswordPrompt() { return Fail("^D"); }

}  // namespace crv::prompt
