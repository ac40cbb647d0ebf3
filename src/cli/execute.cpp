/*
 * Carries a command line from its words to an exit status. Execute first has PrepareTree attach
 * the automatic commands, since the lookup can only find what is already in the tree, and then
 * looks up the command and hands it to RunCommand. Errors travel back as results and are printed
 * in Execute alone, so RunCommand can be used without its reports. Preparing the same tree again
 * replaces or moves the automatic commands and does not double them.
 */
#include "cli/execute.h"

#include "cli/completion.h"
#include "cli/help.h"
#include "cli/lookup.h"

namespace crv::cli {
namespace {

CommandNode* ChildNamed(const CommandNode& parent, std::string_view name) {
  for (CommandNode* child : parent.Children()) {
    if (child->Name() == name || child->HasAlias(name)) return child;
  }
  return nullptr;
}

// An existing help command is taken out and appended again, which keeps it behind commands added
// since. If there is none, or it could not be taken from the root, a new one is built.
void AttachHelpCommand(CommandNode& root) {
  std::unique_ptr<CommandNode> help;
  if (root.HelpCommand() != nullptr) help = root.RemoveChild(root.HelpCommand());
  if (help == nullptr) help = NewHelpCommand(root);
  root.SetHelpCommand(&root.AddChild(std::move(help)));
}

}  // namespace

void PrepareTree(CommandNode& root, const std::vector<std::string>& words) {
  if (!root.HasChildren()) return;
  AttachHelpCommand(root);

  if (CommandNode* stale = ChildNamed(root, kRequestCommandName)) root.RemoveChild(stale);
  CommandNode& request = root.AddChild(NewCompletionRequestCommand());
  // The lookup needs the request command in place to be able to reach it. When the words lead
  // elsewhere it is removed and destroyed, so `request` must not be used past the next line.
  LookupResult probe = Find(root, words);
  if (probe.error || probe.command != &request) root.RemoveChild(&request);

  // Re-appended like the help command, so a tree prepared again keeps the
  // order help, request, completion.
  std::unique_ptr<CommandNode> completion;
  if (CommandNode* existing = ChildNamed(root, kCompletionCommandName)) {
    completion = root.RemoveChild(existing);
  }
  root.AddChild(completion != nullptr ? std::move(completion) : NewCompletionCommand(root));
}

// The order of the checks is the rule here: help wins over version, and both come before the
// argument rule, so "--help" works even with wrong arguments. Without flag parsing, the handler
// gets the words untouched.
Result<int> RunCommand(CommandNode& command, const std::vector<std::string>& words) {
  AddAutomaticFlags(command);
  FlagTable& flags = command.LocalSet();
  const std::vector<std::string>* args = &words;
  if (command.FlagParsing()) {
    if (Result<void> parsed = flags.ParseWords(words); !parsed) {
      return std::unexpected(parsed.error());
    }
    args = &flags.Positionals();
  }
  if (flags.GetSwitch("help")) {
    ShowHelp(command);
    return 0;
  }
  if (!command.Version().empty() && flags.GetSwitch("version")) {
    if (Result<void> shown = ShowVersion(command); !shown) return std::unexpected(shown.error());
    return 0;
  }
  if (!command.Runnable()) {
    ShowHelp(command);
    return 0;
  }
  if (Result<void> accepted = command.Rule().Check(command, *args); !accepted) {
    return std::unexpected(accepted.error());
  }
  return command.Handler()(command, *args);
}

int Execute(CommandNode& root, const std::vector<std::string>& words) {
  PrepareTree(root, words);
  LookupResult found = Find(root, words);
  if (found.error) {
    const std::string& message = found.error->message;
    root.Err() << "Error: " << message << "\n"
               << "Run '" << found.command->Path() << " --help' for usage.\n";
    root.Out() << message << "\n" << std::flush;
    return 1;
  }
  CommandNode& command = *found.command;
  // The handler may ask which word it was called by, so a command reached without one gets its own
  // name.
  if (command.CalledAs().empty()) command.SetCalledAs(std::string(command.Name()));
  Result<int> status = RunCommand(command, found.words);
  if (!status) {
    const std::string& message = status.error().message;
    root.Err() << "Error: " << message << "\n" << UsageText(command) << "\n";
    root.Out() << message << "\n" << std::flush;
    return 1;
  }
  root.Out() << std::flush;
  return *status;
}

}  // namespace crv::cli
