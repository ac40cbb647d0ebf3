/*
 * Builds the "completion" command with a child per shell, and the hidden request command that
 * answers the scripts. Help texts are templates whose name slots are filled from the root's name
 * at construction, whereas the handlers look up the root only when they run. Both builders return
 * unattached nodes that the caller must add to the tree before running them, so that Root leads to
 * the whole program.
 */
#include "cli/completion.h"

namespace crv::cli {
namespace {

// A template for FillName, like the three below: each "%[1]s" becomes the program name, so the
// text must go through it before display.
constexpr std::string_view kBashDescription =
    "Generate the autocompletion script for the bash shell.\n"
    "\n"
    "This script depends on the 'bash-completion' package.\n"
    "If it is not installed already, you can install it via your OS's package manager.\n"
    "\n"
    "To load completions in your current shell session:\n"
    "\n"
    "\tsource <(%[1]s completion bash)\n"
    "\n"
    "To load completions for every new session, execute once:\n"
    "\n"
    "#### Linux:\n"
    "\n"
    "\t%[1]s completion bash > /etc/bash_completion.d/%[1]s\n"
    "\n"
    "#### macOS:\n"
    "\n"
    "\t%[1]s completion bash > $(brew --prefix)/etc/bash_completion.d/%[1]s\n"
    "\n"
    "You will need to start a new shell for this setup to take effect.\n";

// The "${fpath[1]}" here is shell syntax and stays as it is, since FillName matches only the full
// "%[1]s".
constexpr std::string_view kZshDescription =
    "Generate the autocompletion script for the zsh shell.\n"
    "\n"
    "If shell completion is not already enabled in your environment you will need\n"
    "to enable it.  You can execute the following once:\n"
    "\n"
    "\techo \"autoload -U compinit; compinit\" >> ~/.zshrc\n"
    "\n"
    "To load completions in your current shell session:\n"
    "\n"
    "\tsource <(%[1]s completion zsh)\n"
    "\n"
    "To load completions for every new session, execute once:\n"
    "\n"
    "#### Linux:\n"
    "\n"
    "\t%[1]s completion zsh > \"${fpath[1]}/_%[1]s\"\n"
    "\n"
    "#### macOS:\n"
    "\n"
    "\t%[1]s completion zsh > $(brew --prefix)/share/zsh/site-functions/_%[1]s\n"
    "\n"
    "You will need to start a new shell for this setup to take effect.\n";

constexpr std::string_view kFishDescription =
    "Generate the autocompletion script for the fish shell.\n"
    "\n"
    "To load completions in your current shell session:\n"
    "\n"
    "\t%[1]s completion fish | source\n"
    "\n"
    "To load completions for every new session, execute once:\n"
    "\n"
    "\t%[1]s completion fish > ~/.config/fish/completions/%[1]s.fish\n"
    "\n"
    "You will need to start a new shell for this setup to take effect.\n";

constexpr std::string_view kPowerShellDescription =
    "Generate the autocompletion script for powershell.\n"
    "\n"
    "To load completions in your current shell session:\n"
    "\n"
    "\t%[1]s completion powershell | Out-String | Invoke-Expression\n"
    "\n"
    "To load completions for every new session, add the output of the above command\n"
    "to your powershell profile.\n";

// Replaces every "%[1]s" of `format` with `name`.
std::string FillName(std::string_view format, std::string_view name) {
  // For "run %[1]s now" and "crv", the first pass appends "run " and "crv" and sets pos to 9; the
  // second finds no slot, appends " now" and returns. Inserted names are not searched again.
  constexpr std::string_view kSlot = "%[1]s";
  std::string text;
  for (size_t pos = 0;;) {
    size_t slot = format.find(kSlot, pos);
    // With no slot left, slot is npos and substr clamps the length to the rest. A format ending in
    // a slot leaves pos at its size, which substr accepts and returns as empty.
    text += format.substr(pos, slot - pos);
    if (slot == std::string_view::npos) return text;
    text += name;
    pos = slot + kSlot.size();
  }
}

// The completion commands take no positional words worth completing, and
// file names make no sense after them either.
Completions CompleteNothing(CommandNode& /*command*/, const std::vector<std::string>& /*args*/,
                            std::string_view /*to_complete*/) {
  return {{}, kDirectiveNoFileComp};
}

// The shell is a template parameter, so each instance is a plain function with the handler's
// signature and needs no captured state.
template <Shell kShell>
Result<int> RunShellChild(CommandNode& command, const std::vector<std::string>& /*args*/) {
  // The switch is negative while the writer's parameter is positive, hence the negation. The name
  // must match the one NewShellChild registers.
  const bool with_descriptions = !command.LocalSet().GetSwitch("no-descriptions");
  if (Result<void> written =
          WriteCompletionScript(kShell, command.Root(), with_descriptions, command.Out());
      !written) {
    // Passes the write error on as the handler's own error, so a failed write doesn't end with
    // status 0.
    return std::unexpected(written.error());
  }
  return 0;
}

std::unique_ptr<CommandNode> NewShellChild(std::string_view shell, std::string_view description,
                                           std::string_view root_name, RunFn handler) {
  auto child = std::make_unique<CommandNode>(
      std::string(shell), "Generate the autocompletion script for " + std::string(shell),
      FillName(description, root_name));
  child->SetRule(ArgRule::None()).SetHandler(handler).SetCompleter(CompleteNothing);
  // Goes into the child's local set, not the persistent one, so the flag belongs to this shell
  // command alone.
  child->LocalSet().AddSwitch("no-descriptions", '\0', false, "disable completion descriptions");
  return child;
}

}  // namespace

std::unique_ptr<CommandNode> NewCompletionCommand(const CommandNode& root) {
  // A view into the root's own text; it is used only during this call, and FillName copies it into
  // the new strings.
  const std::string_view root_name = root.Name();
  auto completion = std::make_unique<CommandNode>(
      std::string(kCompletionCommandName),
      "Generate the autocompletion script for the specified shell",
      FillName("Generate the autocompletion script for %[1]s for the specified shell.\n"
               "See each sub-command's help for details on how to use the generated script.\n",
               root_name));
  // No handler is set: the command counts as available through its runnable children. Its
  // completer adds no candidates, but a request at "completion" still lists the shells, because
  // child names are gathered before the completer is asked.
  completion->SetRule(ArgRule::None()).SetCompleter(CompleteNothing);
  // AddChild returns the new child, so SetNoFlagsInUseLine applies to bash and not to
  // "completion".
  completion
      ->AddChild(NewShellChild("bash", kBashDescription, root_name, RunShellChild<Shell::kBash>))
      .SetNoFlagsInUseLine(true);
  completion->AddChild(
      NewShellChild("zsh", kZshDescription, root_name, RunShellChild<Shell::kZsh>));
  completion->AddChild(
      NewShellChild("fish", kFishDescription, root_name, RunShellChild<Shell::kFish>));
  completion->AddChild(NewShellChild("powershell", kPowerShellDescription, root_name,
                                     RunShellChild<Shell::kPowerShell>));
  return completion;
}

std::unique_ptr<CommandNode> NewCompletionRequestCommand() {
  // Name() stops at the first space, so lookup sees just the request name and " [command-line]"
  // only shows in the usage pattern.
  auto request = std::make_unique<CommandNode>(
      std::string(kRequestCommandName) + " [command-line]",
      "Request shell completion choices for the specified command-line",
      std::string(kRequestCommandName) +
          " is a special command that is used by the shell completion logic\n"
          "to request completion choices for the specified command-line.");
  // Both names reach the same node; the handler tells them apart by the called-as word and drops
  // descriptions for this one.
  request->AddAlias(std::string(kRequestNoDescCommandName));
  // At least one word is required because the answer reads the last argument as the word under the
  // cursor, even if that is an empty string. Flag parsing is off so that words such as "--help"
  // reach the handler as part of the line being completed, instead of being taken as this
  // command's own flags.
  request->SetHidden(true)
      .SetRule(ArgRule::AtLeast(1))
      .SetNoFlagsInUseLine(true)
      .SetFlagParsing(false)
      .SetHandler(AnswerCompletionRequest);
  return request;
}

}  // namespace crv::cli
