// The generator operations: check, load, compile and generate, and the
// routine they share.
#pragma once

#include <string>
#include <vector>

#include "cmd/context.h"

namespace crv::cmd {

int RunCheck(CommandContext& context, const std::vector<std::string>& args);
int RunLoad(CommandContext& context, const std::vector<std::string>& args);
int RunCompile(CommandContext& context, const std::vector<std::string>& args);
int RunGenerate(CommandContext& context, const std::vector<std::string>& args);

// Runs one operation for `project` against its pushed map and returns
// whether it succeeded; a failure has been reported. `extraParams` are
// "name=value" words sent after "rootMM" (words without "=" are skipped).
// The decoded "base64" answer of `generate` (`isGenerate`) goes to the
// context's out stream once it is known good, or, when the system's
// standard output is a regular file, straight to that file as it is
// decoded, cut back to what it held on any failure. The messages of the
// other operations go to the out stream; generate's go to its err stream,
// so that its standard output holds nothing but the generated file.
bool executeAPICommand(CommandContext& context, const std::string& project,
                       const std::string& endpointSuffix,
                       const std::vector<std::string>& extraParams, bool isGenerate);

}  // namespace crv::cmd
