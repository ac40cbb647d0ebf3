#include "cmd/init.h"

#include "config/records.h"
#include "config/store.h"

namespace crv::cmd {

// Every path ends with status 0: failures are reported as messages.
int RunInit(CommandContext& context, const std::vector<std::string>& args) {
  std::ostream& out = context.out;
  const config::Store store = context.env.Store();
  auto authorization = store.LoadAuthorization();
  if (!authorization) {
    out << "Error loading authorization. Have you run 'corvela authorize' yet?\n";
    return 0;
  }
  auto home = context.env.system.CurrentFolder();
  if (!home) {
    out << "Error getting current directory: " << home.error().message << "\n";
    return 0;
  }
  const std::string project = args.size() > 0 ? args[0] : "";
  const std::string main_mind_map = args.size() > 1 ? args[1] : "";
  const config::ProjectConfig project_config{
      .UID = authorization->User.UID,
      .Server = authorization->Server,
      .Project = project,
      .MainMindMap = main_mind_map,
      .MainMindMapHome = *home,
  };
  if (auto saved = store.SaveProjectConfig(project, project_config); !saved) {
    out << "Error saving project configuration: " << saved.error().message << "\n";
    return 0;
  }
  out << "Project " << project << " configured:\n"
      << "  with main mind map: " << main_mind_map << "\n"
      << "  located at home folder: " << *home << "\n";
  return 0;
}

}  // namespace crv::cmd
