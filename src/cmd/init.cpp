/*
 * Makes the current folder a named project by storing one record for it. RunInit collects the
 * account from the stored authorization, the folder from the system and two names from the
 * arguments, and stops at the first step that fails. The single write comes last, after the text
 * and name checks, and the message of either outcome goes to context.out.
 */
#include "cmd/init.h"

#include <optional>

#include "base/utf8.h"
#include "cli/quote.h"
#include "config/records.h"
#include "config/store.h"

namespace crv::cmd {

namespace {

// The stored files hold UTF-8 only: a text that is not would be stored with
// replacement characters and name a folder or map that does not exist.
std::optional<std::string> Unstorable(const std::string& home, const std::string& main_mind_map) {
  if (!base::IsValidUtf8(home)) {
    return "the working folder " + cli::Quote(home) + " is not valid UTF-8";
  }
  if (!base::IsValidUtf8(main_mind_map)) {
    return "the main mind map name " + cli::Quote(main_mind_map) + " is not valid UTF-8";
  }
  return std::nullopt;
}

}  // namespace

// A failure is reported and ends with status 1, with nothing stored.
int RunInit(CommandContext& context, const std::vector<std::string>& args) {
  std::ostream& out = context.out;
  const config::Store store = context.env.Store();
  auto authorization = store.LoadAuthorization();
  // A missing, unreadable or malformed authorization gets this same hint; the error's own message
  // is not printed.
  if (!authorization) {
    out << "Error loading authorization. Have you run 'corvela authorize' yet?\n";
    return 1;
  }
  auto home = context.env.system.CurrentFolder();
  if (!home) {
    out << "Error getting current directory: " << home.error().message << "\n";
    return 1;
  }
  // An absent argument becomes an empty string, so a short args is not read past its end.
  const std::string project = args.size() > 0 ? args[0] : "";
  const std::string main_mind_map = args.size() > 1 ? args[1] : "";
  if (auto reason = Unstorable(*home, main_mind_map)) {
    out << "Error saving project configuration: " << *reason << "\n";
    return 1;
  }
  auto name = config::ProjectName::Parse(project);
  if (!name) {
    out << "Error saving project configuration: " << name.error().message << "\n";
    return 1;
  }
  const config::ProjectConfig project_config{
      .UID = authorization->User.UID,
      .Server = authorization->Server,
      .Project = project,
      .MainMindMap = main_mind_map,
      .MainMindMapHome = *home,
  };
  // The parsed name tells the store which record to write; the record itself carries the name as
  // typed.
  if (auto saved = store.SaveProjectConfig(*name, project_config); !saved) {
    out << "Error saving project configuration: " << saved.error().message << "\n";
    return 1;
  }
  out << "Project " << project << " configured:\n"
      << "  with main mind map: " << main_mind_map << "\n"
      << "  located at home folder: " << *home << "\n";
  return 0;
}

}  // namespace crv::cmd
