/*
 * Registers a machine for an account: prompts for the password, signs in, gathers the processor
 * list, saves the authorization locally and then writes the registry entry. The user id and token
 * from the sign-in feed the later steps, so their order is fixed. A failed step prints its reason
 * and returns 1 before the next begins, except the inventory, which may fail without stopping the
 * command.
 */
#include "cmd/authorize.h"

#include "config/records.h"
#include "config/store.h"
#include "firebase/endpoints.h"
#include "firebase/registry.h"
#include "firebase/sign_in.h"
#include "prompt/password_prompt.h"
#include "sysinfo/processor_info.h"

namespace crv::cmd {

int RunAuthorize(CommandContext& context, const std::vector<std::string>& args) {
  std::ostream& out = context.out;
  Environment& env = context.env;
  // Words that are not given become empty strings here; the command tree checks the count before
  // this runs.
  const std::string email = args.size() > 0 ? args[0] : "";
  const std::string machine = args.size() > 1 ? args[1] : "";
  const std::string server = args.size() > 2 ? args[2] : "";

  auto password = prompt::PasswordPrompt(env.system);
  if (!password) {
    out << "Prompt failed " << password.error().message << "\n";
    return 1;
  }
  auto auth =
      firebase::SignIn(email, *password, firebase::CurrentServiceSettings(env.system), env.send);
  // The password is not needed past the sign-in.
  password->assign(password->size(), '\0');
  if (!auth) {
    out << "Error: " << auth.error().message << "\n";
    return 1;
  }
  // The inventory is best effort: without it the machine is registered with
  // a null list.
  auto inventory = sysinfo::GetProcessorInfo(env.system);
  const sysinfo::ProcessorList cpu_data = inventory ? std::move(*inventory) : std::nullopt;

  // Read after the inventory, so its waiting time lies before this moment.
  const config::Authorization authorization{
      .Email = email,
      .Machine = machine,
      .Server = server,
      .User = {.UID = auth->LocalID},
      .CreatedAt = env.system.NowMs(),
  };
  // Saved before the registry is asked, so if the update below fails, the local authorization
  // stays in place although the command returns 1.
  if (auto saved = env.Store().SaveAuthorization(authorization); !saved) {
    out << "Error saving config: " << saved.error().message << "\n";
    return 1;
  }
  // The token from the sign-in authorizes this write, and the same `machine` and `server` go into
  // both records.
  if (auto updated = firebase::UpdateUserMachine(
          auth->LocalID, auth->IDToken, machine, email, server, cpu_data,
          firebase::CurrentServiceSettings(env.system), env.send);
      !updated) {
    out << "Error updating registry: " << updated.error().message << "\n";
    return 1;
  }
  out << "Machine " << machine << " registered!\n";
  return 0;
}

}  // namespace crv::cmd
