/*
 * Forms the service's addresses by joining strings, with nothing escaped or checked. BaseURL reads
 * the host template anew on each call, and the push and operation addresses extend its result.
 */
#include "generator/endpoints.h"

#include <string_view>

#include "config/settings.h"

namespace crv::generator {
namespace {

constexpr std::string_view kServerSlot = "{server}";

}  // namespace

std::string BaseURL(const platform::System& system, const std::string& server) {
  std::string host = config::GeneratorHostTemplate(system);
  const std::string word = server.empty() ? "all" : server;
  // The search resumes after the inserted word, so a word that itself holds "{server}" is left as
  // it is; searching again from 0 would find it forever.
  for (size_t at = host.find(kServerSlot); at != std::string::npos;
       at = host.find(kServerSlot, at + word.size())) {
    host.replace(at, kServerSlot.size(), word);
  }
  return "https://" + host + "/api/generator/map";
}

std::string PushAddress(const platform::System& system, const config::ProjectConfig& project,
                        const config::ProjectName& name) {
  return BaseURL(system, project.Server) + "/" + project.UID + "/" + name.Text();
}

std::string OperationAddress(const platform::System& system, const config::ProjectConfig& project,
                             const std::string& map_id, const std::string& endpoint_suffix) {
  return BaseURL(system, project.Server) + "/" + project.UID + "/" + map_id + "/" + endpoint_suffix;
}

}  // namespace crv::generator
