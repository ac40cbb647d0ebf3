// The shell-completion commands: the visible "completion" command with one
// child per shell, whose handlers write a completion script, and the hidden
// request command "__complete" ("__completeNoDesc") that the loaded scripts
// run on every completion key press to get the candidates.
//
// The nodes, their texts and flags live here; the script writers and the
// candidate answer are the entry points below.
#pragma once

#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "cli/command.h"

namespace crv::cli {

inline constexpr std::string_view kCompletionCommandName = "completion";
inline constexpr std::string_view kRequestCommandName = "__complete";
inline constexpr std::string_view kRequestNoDescCommandName = "__completeNoDesc";

enum class Shell { kBash, kZsh, kFish, kPowerShell };

// "completion" with its bash, zsh, fish and powershell children, texts
// filled in with `root`'s name; not yet attached.
std::unique_ptr<CommandNode> NewCompletionCommand(const CommandNode& root);

// The hidden request command; not yet attached.
std::unique_ptr<CommandNode> NewCompletionRequestCommand();

// Writes the completion script of `shell` for `root` to `out`. The script
// calls the request command as "__complete", or "__completeNoDesc" when
// `with_descriptions` is false. A failed write is the error.
Result<void> WriteCompletionScript(Shell shell, CommandNode& root, bool with_descriptions,
                                   std::ostream& out);

// Answers one request: `args` are the words of the command line after the
// program name, the last being the word under the cursor; `request` is the
// request command as reached (its called-as word tells whether descriptions
// are wanted). Candidate lines and the directive go to the output stream.
Result<int> AnswerCompletionRequest(CommandNode& request, const std::vector<std::string>& args);

}  // namespace crv::cli
