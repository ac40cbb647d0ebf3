// The addresses of the generator service. The host comes from the build's
// generator host setting, with the project's server word in its slot. The
// parts are joined as they are: a "?" or "#" in one ends the path early and
// a "/" adds segments, by the usual address rules.
#pragma once

#include <string>

#include "config/project_name.h"
#include "config/records.h"
#include "platform/system.h"

namespace crv::generator {

// "https://<host>/api/generator/map", the host formed from the generator host
// setting (read from `system`) with `server` (or "all" when it is empty) in
// each of its slots.
std::string BaseURL(const platform::System& system, const std::string& server);

// Where push sends a project's map folder: "<base>/<uid>/<project name>".
std::string PushAddress(const platform::System& system, const config::ProjectConfig& project,
                        const config::ProjectName& name);

// Where an operation on a pushed map goes: "<base>/<uid>/<map id>/<suffix>".
std::string OperationAddress(const platform::System& system, const config::ProjectConfig& project,
                             const std::string& map_id, const std::string& endpoint_suffix);

}  // namespace crv::generator
