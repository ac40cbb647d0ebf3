// The answer of the hidden completion request command. The words before the
// cursor are looked up like a normal command line; what may stand at the
// cursor then is a flag name, a flag's value, a child command, or whatever
// the found command's own candidate source offers. The answer is one line
// per candidate and a closing ":<directive>" line for the script.
#include <algorithm>
#include <optional>

#include "base/text.h"
#include "cli/completion.h"
#include "cli/help.h"
#include "cli/lookup.h"
#include "cli/quote.h"

namespace crv::cli {
namespace {

constexpr std::string_view kDebugFileVariable = "BASH_COMP_DEBUG_FILE";
constexpr unsigned kDebugFileMode = 0644;

struct Answer {
  std::vector<std::string> candidates;
  int directive = 0;
  std::optional<std::string> failure;
};

bool Contains(std::string_view text, char c) { return text.find(c) != std::string_view::npos; }

// A switch has an implied value, so it never takes its value from the next
// word; every flag of this program is one.
bool TakesValueFromNextWord(const FlagSpec& flag) { return flag.ImpliedValue().empty(); }

// The flag named by the part of a flag word before any "=": "--name" (any
// number of leading dashes) or the last letter of "-abc". The local set
// holds the command's own flags first, then the inherited ones.
FlagSpec* NamedFlag(const FlagTable& flags, std::string_view word) {
  if (word.starts_with("--")) {
    const size_t name = word.find_first_not_of('-');
    return name == std::string_view::npos ? nullptr : flags.FindLong(word.substr(name));
  }
  return word.size() >= 2 ? flags.FindShort(word.back()) : nullptr;
}

// True when a flag that only this command takes (one it does not pass on to
// its descendants) was given: the user means this command, not a child.
bool OwnFlagGiven(CommandNode& command) {
  for (FlagSpec* flag : command.OwnFlags()) {
    if (command.PersistentSet().FindLong(flag->LongName()) == flag) continue;
    if (flag->Changed()) return true;
  }
  return false;
}

void AddFlagCandidates(const std::vector<FlagSpec*>& flags, std::string_view prefix,
                       std::vector<std::string>& candidates) {
  for (const FlagSpec* flag : flags) {
    if (flag->Hidden() || flag->Changed()) continue;
    std::string long_form = "--" + flag->LongName();
    if (long_form.starts_with(prefix)) candidates.push_back(long_form + "\t" + flag->Usage());
    if (!flag->HasShortName()) continue;
    std::string short_form = std::string("-") + flag->ShortName();
    if (short_form.starts_with(prefix)) candidates.push_back(short_form + "\t" + flag->Usage());
  }
}

Answer Complete(CommandNode& root, const std::vector<std::string>& args) {
  Answer answer;
  const std::string& typed = args.back();
  std::string to_complete = typed;
  const std::vector<std::string> preceding(args.begin(), args.end() - 1);

  root.SortChildren();
  LookupResult found = Find(root, preceding);
  if (found.error) {
    answer.failure = "unable to find a command for arguments: " + PlainList(preceding);
    return answer;
  }
  CommandNode& command = *found.command;
  AddAutomaticFlags(command);
  FlagTable& flags = command.LocalSet();
  std::vector<std::string> words = std::move(found.words);

  // After "--" every word is positional: no flag names, no flag values.
  const bool flags_ended = std::ranges::find(words, "--") != words.end();
  const bool typed_flag_with_value = typed.starts_with("-") && Contains(typed, '=');
  bool completing_value = false;
  if (!flags_ended && typed_flag_with_value) {
    const size_t equals = typed.find('=');
    if (NamedFlag(flags, std::string_view(typed).substr(0, equals)) != nullptr) {
      completing_value = true;
      to_complete = typed.substr(equals + 1);
    }
  } else if (!flags_ended && !typed.starts_with("-") && !preceding.empty()) {
    const std::string& last = preceding.back();
    const bool long_word = last.starts_with("--") && last.size() > 2;
    const bool short_word = last.size() >= 2 && last[0] == '-' && last[1] != '-';
    if ((long_word || short_word) && !Contains(last, '=')) {
      const FlagSpec* flag = NamedFlag(flags, last);
      if (flag != nullptr && TakesValueFromNextWord(*flag) && !words.empty() &&
          words.back() == last) {
        completing_value = true;
        words.pop_back();
      }
    }
  }

  if (Result<void> parsed = flags.ParseWords(words); !parsed) {
    answer.failure =
        "Error while parsing flags from args " + PlainList(words) + ": " + parsed.error().message;
    return answer;
  }

  const FlagSpec* help = flags.FindLong("help");
  const FlagSpec* version = command.Version().empty() ? nullptr : flags.FindLong("version");
  if ((help != nullptr && help->Changed()) || (version != nullptr && version->Changed())) {
    answer.directive = kDirectiveNoFileComp;
    return answer;
  }

  if (!flags_ended && !typed_flag_with_value && typed.starts_with("-")) {
    AddFlagCandidates(command.InheritedFlags(), typed, answer.candidates);
    AddFlagCandidates(command.OwnFlags(), typed, answer.candidates);
    answer.directive = kDirectiveNoFileComp;
    return answer;
  }

  const std::vector<std::string>& positionals = flags.Positionals();
  if (!completing_value && positionals.empty() && !OwnFlagGiven(command)) {
    answer.candidates = ChildCandidates(command, to_complete);
    const std::vector<CommandNode*> children = command.Children();
    if (std::ranges::any_of(children, [](const CommandNode* child) {
          return child->IsAvailable() || child->IsHelpCommandOfParent();
        })) {
      answer.directive = kDirectiveNoFileComp;
    }
  }
  // A flag's value would come from the flag's own source; no flag here has
  // one, so such a request ends with the shell's default.
  if (!completing_value && command.Completer() != nullptr) {
    Completions offered = command.Completer()(command, positionals, to_complete);
    answer.candidates.insert(answer.candidates.end(), offered.candidates.begin(),
                             offered.candidates.end());
    answer.directive = offered.directive;
  }
  return answer;
}

bool DescriptionsWanted(CommandNode& request) {
  if (request.CalledAs() == kRequestNoDescCommandName) return false;
  const platform::System& machine = request.Machine();
  std::optional<std::string> value =
      machine.GetNonEmptyEnv(DescriptionsVariable(request.Root().Name()));
  if (!value) value = machine.GetEnv(kSharedDescriptionsVariable);
  if (!value) return true;
  Result<bool> on = ParseSwitch(*value);
  return !on.has_value() || *on;
}

// The candidate as the scripts read it: one line, no surrounding blanks.
std::string AnswerLine(std::string_view candidate, bool with_descriptions) {
  if (!with_descriptions) candidate = candidate.substr(0, candidate.find('\t'));
  candidate = candidate.substr(0, candidate.find('\n'));
  return std::string(base::Trim(candidate));
}

void ReportFailure(CommandNode& request, const std::string& message) {
  const std::string line = "[Debug] [Error] " + message + "\n";
  request.Err() << line;
  platform::System& machine = request.Machine();
  if (std::optional<std::string> file = machine.GetNonEmptyEnv(kDebugFileVariable)) {
    // The log is a debugging aid; failing to write it must not spoil the answer.
    (void)machine.AppendToFile(*file, line, kDebugFileMode);
  }
}

}  // namespace

std::string DirectiveLine(int directive) {
  static constexpr std::pair<int, std::string_view> kNames[] = {
      {kDirectiveError, "error"},
      {kDirectiveNoSpace, "no-space"},
      {kDirectiveNoFileComp, "no-file-fallback"},
      {kDirectiveFilterFileExt, "file-extensions"},
      {kDirectiveFilterDirs, "directories-only"},
      {kDirectiveKeepOrder, "keep-order"},
  };
  std::string names;
  for (const auto& [bit, name] : kNames) {
    if ((directive & bit) == 0) continue;
    if (!names.empty()) names += ", ";
    names += name;
  }
  return "Completion ended with directive: " + (names.empty() ? "default" : names);
}

std::string DescriptionsVariable(std::string_view program_name) {
  std::string name;
  for (char c : program_name) {
    c = base::AsciiUpper(c);
    const bool kept = (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    name += kept ? c : '_';
  }
  return name + "_COMPLETION_DESCRIPTIONS";
}

std::vector<std::string> ChildCandidates(CommandNode& parent, std::string_view prefix) {
  parent.SortChildren();
  std::vector<std::string> candidates;
  for (const CommandNode* child : parent.Children()) {
    if (!child->IsAvailable() && !child->IsHelpCommandOfParent()) continue;
    if (!child->Name().starts_with(prefix)) continue;
    candidates.push_back(std::string(child->Name()) + "\t" + child->Summary());
  }
  return candidates;
}

Completions CompleteHelpTopics(CommandNode& help, const std::vector<std::string>& args,
                               std::string_view to_complete) {
  LookupResult found = Find(help.Root(), args);
  if (found.error) return {{}, kDirectiveNoFileComp};
  return {ChildCandidates(*found.command, to_complete), kDirectiveNoFileComp};
}

Result<int> AnswerCompletionRequest(CommandNode& request, const std::vector<std::string>& args) {
  // Asked first: the lookup below may reach this very command (a request
  // about the request) and give it another called-as word.
  const bool with_descriptions = DescriptionsWanted(request);
  Answer answer = Complete(request.Root(), args);
  if (answer.failure) ReportFailure(request, *answer.failure);
  std::ostream& out = request.Out();
  for (const std::string& candidate : answer.candidates) {
    out << AnswerLine(candidate, with_descriptions) << "\n";
  }
  out << ":" << answer.directive << "\n" << std::flush;
  request.Err() << DirectiveLine(answer.directive) << "\n" << std::flush;
  return 0;
}

}  // namespace crv::cli
