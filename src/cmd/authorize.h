// The "authorize" command: ask for the account's password, sign in, save
// authorization.js, then record the machine in the registry.
#pragma once

#include <string>
#include <vector>

#include "cmd/context.h"

namespace crv::cmd {

// crv authorize <email> <machine> <server>. Ends with status 0 on every
// path; failures are reported on standard output. Nothing is written before
// the sign-in succeeds, and authorization.js is saved before the registry
// write.
int RunAuthorize(CommandContext& context, const std::vector<std::string>& args);

}  // namespace crv::cmd
