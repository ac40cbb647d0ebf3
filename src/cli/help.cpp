/*
 * Composes help, usage and version texts as strings from a command and its place in the tree, then
 * writes them to that command's streams. Help and version lines go to the output stream, while
 * usage goes to the error stream. A command's flag set must be completed before its flags are
 * read, and the automatic flags must be added before the text is built if they are to be listed.
 * The help command ties this together: it looks the topic up from the root, adds those flags and
 * prints the help.
 */
#include "cli/help.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "base/text.h"
#include "cli/completion.h"
#include "cli/lookup.h"
#include "cli/quote.h"

namespace crv::cli {
namespace {

// Narrowest name column in the list of commands. With no longer name, "push" is padded with 7
// blanks to 11, and one more blank precedes the summary.
constexpr size_t kMinNameColumn = 11;

std::string JoinNameAndAliases(const CommandNode& command) {
  std::string line(command.Name());
  for (const std::string& alias : command.Aliases()) line += ", " + alias;
  return line;
}

// Returns 0 even for an unknown topic. Lookup reports an error only for a stray word at the root,
// so extra words after a known command still show that command's help.
Result<int> RunHelpCommand(CommandNode& help, const std::vector<std::string>& args) {
  CommandNode& root = help.Root();
  LookupResult found = Find(root, args);
  if (found.error) {
    help.Err() << "Unknown help topic " << QuoteBacktickedList(args) << "\n";
    ShowUsage(root);
    return 0;
  }
  // Lookup does not define the automatic flags, so without this call the text could lack the help
  // flag's line.
  AddAutomaticFlags(*found.command);
  ShowHelp(*found.command);
  return 0;
}

}  // namespace

void AddAutomaticFlags(CommandNode& command) {
  command.CompleteFlags();
  FlagTable& flags = command.LocalSet();
  // AddSwitch aborts on a duplicate name, so both the long name and the letter are checked first.
  // This also lets the function run twice on one command without harm. If 'h' is already in use,
  // only "--help" is added.
  if (flags.FindLong("help") == nullptr) {
    char short_name = flags.FindShort('h') == nullptr ? 'h' : '\0';
    flags.AddSwitch("help", short_name, false, "help for " + std::string(command.Name()))
        .MarkSetAutomatically();
  }
  if (!command.Version().empty() && flags.FindLong("version") == nullptr) {
    char short_name = flags.FindShort('v') == nullptr ? 'v' : '\0';
    flags.AddSwitch("version", short_name, false, "version for " + std::string(command.Name()))
        .MarkSetAutomatically();
  }
}

// Reads the flag set as it stands, since a const command can't be completed here. UsageText
// completes it before calling.
std::string UseLine(const CommandNode& command) {
  std::string line =
      command.Parent() == nullptr ? command.Use() : command.Parent()->Path() + " " + command.Use();
  if (!command.NoFlagsInUseLine() && command.LocalSet().HasVisible() &&
      line.find("[flags]") == std::string::npos) {
    line += " [flags]";
  }
  return line;
}

// Each section opens with its own line breaks and none ends with one, so sections can be left out
// freely and a single line end closes the text.
std::string UsageText(CommandNode& command) {
  command.CompleteFlags();
  const bool has_available_children = command.HasAvailableChildren();
  std::string text = "Usage:";
  if (command.Runnable()) text += "\n  " + UseLine(command);
  if (has_available_children) text += "\n  " + command.Path() + " [command]";
  if (!command.Aliases().empty()) text += "\n\nAliases:\n  " + JoinNameAndAliases(command);
  if (has_available_children) {
    text += "\n\nAvailable Commands:";
    // Reorders the command's own list of children, so the new order remains after the text is
    // built.
    command.SortChildren();
    const size_t width = std::max(kMinNameColumn, command.LongestChildName());
    for (const CommandNode* child : command.Children()) {
      // A child named "help" gets a line even when it does not count as available.
      if (!child->IsAvailable() && child->Name() != "help") continue;
      text += "\n  ";
      text += child->Name();
      // The min keeps the unsigned subtraction from wrapping around should a name be longer than
      // the column.
      text.append(width - std::min(width, child->Name().size()), ' ');
      text += " " + child->Summary();
    }
  }
  if (std::vector<FlagSpec*> own = command.OwnFlags(); AnyVisible(own)) {
    // UsageBlock ends with a line end. Trimming it leaves exactly one empty line before the next
    // section.
    text += "\n\nFlags:\n" + std::string(base::TrimRight(UsageBlock(own)));
  }
  if (std::vector<FlagSpec*> inherited = command.InheritedFlags(); AnyVisible(inherited)) {
    text += "\n\nGlobal Flags:\n" + std::string(base::TrimRight(UsageBlock(inherited)));
  }
  if (has_available_children) {
    text +=
        "\n\nUse \"" + command.Path() + " [command] --help\" for more information about a command.";
  }
  text += "\n";
  return text;
}

std::string HelpText(CommandNode& command) {
  command.CompleteFlags();
  std::string text;
  std::string lead = std::string(
      base::TrimRight(command.Description().empty() ? command.Summary() : command.Description()));
  if (!lead.empty()) text += lead + "\n\n";
  // A command that can't run and has no children shows just its description or summary.
  if (command.Runnable() || command.HasChildren()) text += UsageText(command);
  return text;
}

std::string VersionLine(const CommandNode& command) {
  return std::string(command.Name()) + " version " + command.Version() + "\n";
}

void ShowHelp(CommandNode& command) { command.Out() << HelpText(command) << std::flush; }

void ShowUsage(CommandNode& command) { command.Err() << UsageText(command); }

Result<void> ShowVersion(CommandNode& command) {
  std::ostream& out = command.Out();
  // Cleared so that an error left by an earlier call is not blamed for this write. If the stream
  // fails without setting errno, the text falls back to "write error".
  errno = 0;
  // The flush makes a failure of buffered output show before the stream is tested.
  out << VersionLine(command) << std::flush;
  if (out) return {};
  std::string reason = errno != 0 ? std::strerror(errno) : "write error";
  if (!reason.empty()) reason[0] = base::AsciiLower(reason[0]);
  std::string message = "write /dev/stdout: " + reason;
  command.Err() << message << "\n";
  return Fail(message);
}

std::unique_ptr<CommandNode> NewHelpCommand(const CommandNode& root) {
  auto help = std::make_unique<CommandNode>(
      "help [command]", "Help about any command",
      "Help provides help for any command in the application.\nSimply type " +
          std::string(root.Name()) + " help [path to command] for full details.");
  help->SetHandler(RunHelpCommand).SetCompleter(CompleteHelpTopics);
  return help;
}

}  // namespace crv::cli
