// Help, usage and version texts built from the command tree, the automatic
// help and version flags, and the automatic "help" command. Texts are never
// wrapped to the terminal width.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "base/result.h"
#include "cli/command.h"

namespace crv::cli {

// Adds "help" (-h) to `command`, and "version" (-v, or long only when -v is
// taken) when it has a version, unless flags of those names exist. Completes
// the command's flag set first.
void AddAutomaticFlags(CommandNode& command);

// The parent's path, a blank and the use pattern, plus " [flags]" when the
// command has visible flags and no mark says otherwise.
std::string UseLine(const CommandNode& command);
// "Usage:" and the sections after it; always ends with a line end.
std::string UsageText(CommandNode& command);
// The description (or summary), an empty line and, for a runnable command
// or one with children, the usage text.
std::string HelpText(CommandNode& command);
// "<name> version <version>\n".
std::string VersionLine(const CommandNode& command);

// Writes HelpText to the command's output stream; write failures are ignored.
void ShowHelp(CommandNode& command);
// Writes UsageText to the command's error stream.
void ShowUsage(CommandNode& command);
// Writes the version line; a failed write is reported on the error stream
// and returned.
Result<void> ShowVersion(CommandNode& command);

// The automatic help command for `root`, not yet attached.
std::unique_ptr<CommandNode> NewHelpCommand(const CommandNode& root);

}  // namespace crv::cli
