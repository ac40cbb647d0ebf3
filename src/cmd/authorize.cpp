#include "cmd/authorize.h"

#include <chrono>

#include "config/store.h"
#include "firebase/registry.h"
#include "prompt/password_prompt.h"

namespace crv::cmd {

AuthorizeSteps AuthorizeSteps::Real() {
  return AuthorizeSteps{
      .prompt = [] { return prompt::PasswordPrompt(); },
      .sign_in = [](const std::string& email,
                    const std::string& password) { return firebase::SignIn(email, password); },
      .inventory = [] { return sysinfo::GetProcessorInfo(); },
      .now_ms =
          [] {
            const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
            return static_cast<int64_t>(
                std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch).count() /
                1'000'000);
          },
      .save =
          [](const config::Authorization& authorization) {
            return config::SaveAuthorization(authorization);
          },
      .update_registry =
          [](const std::string& uid, const std::string& token, const std::string& machine,
             const std::string& email, const std::string& server,
             const sysinfo::ProcessorList& cpu_data) {
            return firebase::UpdateUserMachine(uid, token, machine, email, server, cpu_data);
          },
  };
}

void Authorize(std::ostream& out, const std::string& email, const std::string& machine,
               const std::string& server, const AuthorizeSteps& steps) {
  auto password = steps.prompt();
  if (!password) {
    out << "Prompt failed " << password.error().message << "\n";
    return;
  }
  auto auth = steps.sign_in(email, *password);
  // The password is not needed past the sign-in.
  password->assign(password->size(), '\0');
  if (!auth) {
    out << "Error: " << auth.error().message << "\n";
    return;
  }
  // The inventory is best effort: without it the machine is registered with
  // a null list.
  auto inventory = steps.inventory();
  const sysinfo::ProcessorList cpu_data = inventory ? std::move(*inventory) : std::nullopt;

  // Read after the inventory, so its waiting time lies before this moment.
  const config::Authorization authorization{
      .Email = email,
      .Machine = machine,
      .Server = server,
      .User = {.UID = auth->LocalID},
      .CreatedAt = steps.now_ms(),
  };
  if (auto saved = steps.save(authorization); !saved) {
    out << "Error saving config: " << saved.error().message << "\n";
    return;
  }
  if (auto updated =
          steps.update_registry(auth->LocalID, auth->IDToken, machine, email, server, cpu_data);
      !updated) {
    out << "Error updating registry: " << updated.error().message << "\n";
    return;
  }
  out << "Machine " << machine << " registered!\n";
}

int RunAuthorize(CommandContext& context, const std::vector<std::string>& args) {
  const std::string email = args.size() > 0 ? args[0] : "";
  const std::string machine = args.size() > 1 ? args[1] : "";
  const std::string server = args.size() > 2 ? args[2] : "";
  Authorize(context.out, email, machine, server, AuthorizeSteps::Real());
  return 0;
}

}  // namespace crv::cmd
