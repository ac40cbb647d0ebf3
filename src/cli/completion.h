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

// Directive bits closing every answer; they tell the script what to do with
// the candidates. 0 asks for the shell's default (usually file names).
inline constexpr int kDirectiveError = 1;          // offer nothing
inline constexpr int kDirectiveNoSpace = 2;        // add no blank after the word
inline constexpr int kDirectiveNoFileComp = 4;     // never fall back to file names
inline constexpr int kDirectiveFilterFileExt = 8;  // candidates are file extensions
inline constexpr int kDirectiveFilterDirs = 16;    // directory names only
inline constexpr int kDirectiveKeepOrder = 32;     // keep the candidates' order

// "Completion ended with directive: " and the names of the set bits.
std::string DirectiveLine(int directive);

// The variable that switches descriptions off for a program: its name in
// capitals with every byte other than A-Z, 0-9 and "_" made "_", then
// "_COMPLETION_DESCRIPTIONS" ("CRV_COMPLETION_DESCRIPTIONS").
std::string DescriptionsVariable(std::string_view program_name);
// Read instead when the program's own variable is empty or unset; the same
// for every program.
inline constexpr std::string_view kSharedDescriptionsVariable = "CLI_COMPLETION_DESCRIPTIONS";

// "name\tsummary" for each child of `parent` that a user can run (and the
// help command), sorted by name, whose name begins with `prefix`.
std::vector<std::string> ChildCandidates(CommandNode& parent, std::string_view prefix);

// The help command's candidate source: the children of the command that its
// words name, or nothing when they name none. Never falls back to files.
Completions CompleteHelpTopics(CommandNode& help, const std::vector<std::string>& args,
                               std::string_view to_complete);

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
