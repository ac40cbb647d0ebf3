// The "authorize" command: ask for the account's password, sign in, save
// authorization.js, then record the machine in the registry.
#pragma once

#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "base/result.h"
#include "cmd/context.h"
#include "config/records.h"
#include "firebase/sign_in.h"
#include "sysinfo/processor_info.h"

namespace crv::cmd {

// crv authorize <email> <machine> <server>. Ends with status 0 on every
// path; failures are reported on standard output.
int RunAuthorize(CommandContext& context, const std::vector<std::string>& args);

// The pieces the command joins; the defaults are the real ones, tests
// replace them.
struct AuthorizeSteps {
  std::function<Result<std::string>()> prompt;
  std::function<Result<firebase::AuthResponse>(const std::string& email,
                                               const std::string& password)>
      sign_in;
  std::function<Result<sysinfo::ProcessorList>()> inventory;
  std::function<int64_t()> now_ms;  // milliseconds since the Unix epoch
  std::function<Result<void>(const config::Authorization&)> save;
  std::function<Result<void>(const std::string& uid, const std::string& token,
                             const std::string& machine, const std::string& email,
                             const std::string& server, const sysinfo::ProcessorList& cpu_data)>
      update_registry;

  static AuthorizeSteps Real();
};

// The command's steps in their fixed order: nothing is written before the
// sign-in succeeds, and authorization.js is saved before the registry write.
void Authorize(std::ostream& out, const std::string& email, const std::string& machine,
               const std::string& server, const AuthorizeSteps& steps);

}  // namespace crv::cmd
