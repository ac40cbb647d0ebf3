// The manual page of crv, written by the program itself at build time so it
// is made from the very command table and help texts it documents. The
// build reaches it through a hidden command that exists only in the run
// that names it, so help, suggestions and completion never see it.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "cli/command.h"
#include "cli/man_page.h"

namespace crv::cmd {

inline constexpr std::string_view kManualCommandName = "__manpage";

// What the page says beyond the command tree: the description, the
// environment, the stored files, the exit status and examples.
cli::ManPageText ProgramManual(const cli::CommandNode& root);

// Attaches the hidden manual command to `root` when `words` begin with its
// name; any other run keeps the tree as it was.
void AttachManualCommand(cli::CommandNode& root, const std::vector<std::string>& words);

}  // namespace crv::cmd
