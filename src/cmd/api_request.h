// The request routine shared by check, load, compile and generate: it finds
// the project's pushed map, posts the operation's parameters to the generator
// service and acts on the service's typed answer, printing every message
// itself.
#pragma once

#include <string>
#include <vector>

#include "cmd/context.h"

namespace crv::cmd {

// "https://<host>/api/generator/map", the host formed from the generator host
// setting (read from `system`) with `server` (or "all" when it is empty) in
// its slot.
std::string GeneratorBaseURL(const platform::System& system, const std::string& server);

// Runs one operation for `project` against "<base>/<uid>/<map id>/<endpointSuffix>"
// and returns whether it succeeded; a failure has been reported. `extraParams`
// are "name=value" words sent after "rootMM" (words without "=" are skipped).
// The decoded "base64" answer of `generate` (`isGenerate`) goes to the
// context's out stream, and so do the messages of the other operations;
// generate's messages go to its err stream, so that its standard output
// holds nothing but the generated file.
bool executeAPICommand(CommandContext& context, const std::string& project,
                       const std::string& endpointSuffix,
                       const std::vector<std::string>& extraParams, bool isGenerate);

}  // namespace crv::cmd
