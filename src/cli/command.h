// The command tree: one `CommandNode` per command with its texts, argument
// rule, handler, flag sets and children. The front end's lookup, help and
// completion all read the tree through this interface; nothing here prints.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "cli/flags.h"
#include "platform/system.h"

namespace crv::cli {

class CommandNode;

// The positional-word count a command accepts. `kAbsent` checks nothing
// itself; lookup then treats stray words at the root as unknown commands.
class ArgRule {
 public:
  enum class Kind { kAbsent, kNone, kExactly, kAtLeast };

  static ArgRule Absent() { return {Kind::kAbsent, 0}; }
  static ArgRule None() { return {Kind::kNone, 0}; }
  static ArgRule Exactly(int n) { return {Kind::kExactly, n}; }
  static ArgRule AtLeast(int n) { return {Kind::kAtLeast, n}; }

  Kind GetKind() const { return kind_; }
  int Count() const { return n_; }
  Result<void> Check(const CommandNode& command, const std::vector<std::string>& args) const;

 private:
  ArgRule(Kind kind, int n) : kind_(kind), n_(n) {}
  Kind kind_;
  int n_;
};

// A handler receives its command (for the output streams, the called-as
// word and the tree) and the positional words. It returns the exit status,
// or an error that the front end reports like a flag error (message, usage,
// status 1); the program's own commands only ever return a status. A
// handler may carry what it was bound to, such as the environment the
// program's commands run against.
using RunFn =
    std::function<Result<int>(CommandNode& command, const std::vector<std::string>& args)>;

// What a command offers for its positional words when the shell asks: the
// candidate lines ("value" or "value\tdescription") and the directive bits
// (see cli/completion.h).
struct Completions {
  std::vector<std::string> candidates;
  int directive = 0;
};
// `args` are the command's positional words so far, `to_complete` the word
// under the cursor.
using CompleteFn = Completions (*)(CommandNode& command, const std::vector<std::string>& args,
                                   std::string_view to_complete);

class CommandNode {
 public:
  CommandNode(std::string use, std::string summary, std::string description = {});
  CommandNode(const CommandNode&) = delete;
  CommandNode& operator=(const CommandNode&) = delete;

  // --- texts -------------------------------------------------------------
  const std::string& Use() const { return use_; }
  std::string_view Name() const;  // the use pattern's first word
  const std::vector<std::string>& Aliases() const { return aliases_; }
  CommandNode& AddAlias(std::string alias);
  bool HasAlias(std::string_view word) const;
  const std::string& Summary() const { return summary_; }
  const std::string& Description() const { return description_; }
  const std::string& Version() const { return version_; }
  CommandNode& SetVersion(std::string version);

  // --- behaviour ---------------------------------------------------------
  const ArgRule& Rule() const { return rule_; }
  CommandNode& SetRule(ArgRule rule);
  const RunFn& Handler() const { return handler_; }
  bool Runnable() const { return static_cast<bool>(handler_); }
  CommandNode& SetHandler(RunFn handler);
  bool Hidden() const { return hidden_; }
  CommandNode& SetHidden(bool hidden);
  // With parsing off, every word counts as positional, flags included.
  bool FlagParsing() const { return flag_parsing_; }
  CommandNode& SetFlagParsing(bool on);
  bool NoFlagsInUseLine() const { return no_flags_in_use_line_; }
  CommandNode& SetNoFlagsInUseLine(bool on);
  // The candidate source for the command's positional words; null when the
  // command offers none (the shell then falls back to its default).
  CompleteFn Completer() const { return completer_; }
  CommandNode& SetCompleter(CompleteFn completer);

  // The word lookup reached this command by (name or alias); empty before.
  const std::string& CalledAs() const { return called_as_; }
  void SetCalledAs(std::string word) { called_as_ = std::move(word); }

  // --- tree --------------------------------------------------------------
  CommandNode* Parent() const { return parent_; }
  CommandNode& Root();
  // Appends a child; returns it. The parent owns its children.
  CommandNode& AddChild(std::unique_ptr<CommandNode> child);
  // Detaches a child and hands it back (null when it is not a child).
  std::unique_ptr<CommandNode> RemoveChild(const CommandNode* child);
  // In current order: registration order until SortChildren().
  std::vector<CommandNode*> Children() const;
  bool HasChildren() const { return !children_.empty(); }
  // Sorts by name (byte order) once; adding or removing clears the mark.
  void SortChildren();
  bool ChildrenSorted() const { return children_sorted_; }
  size_t LongestChildName() const { return longest_child_name_; }
  // Space-separated names from the root down, e.g. "crv completion bash".
  std::string Path() const;

  // The root's help command, when one is attached; lists show it although
  // it is not available (see IsAvailable).
  CommandNode* HelpCommand() const { return help_command_; }
  void SetHelpCommand(CommandNode* help) { help_command_ = help; }
  bool IsHelpCommandOfParent() const;
  // Listed, suggested and completed: not hidden, not the help command, and
  // runnable or with an available child.
  bool IsAvailable() const;
  bool HasAvailableChildren() const;

  // --- flags -------------------------------------------------------------
  // The flags given on this command itself (after CompleteFlags: all the
  // flags its words are parsed with).
  FlagTable& LocalSet() { return local_; }
  const FlagTable& LocalSet() const { return local_; }
  // Flags this command passes on to all its descendants.
  FlagTable& PersistentSet() { return persistent_; }
  // Gathers the ancestors' persistent flags (nearest first) and adds the
  // command's own persistent flags and those to its local set. Idempotent.
  void CompleteFlags();
  // The ancestors' persistent flags gathered by CompleteFlags.
  const FlagTable& ParentsPersistent() const { return parents_persistent_; }
  // For display (call after CompleteFlags): the flags defined on this
  // command, and the inherited ones it does not define itself; both sorted.
  std::vector<FlagSpec*> OwnFlags() const;
  std::vector<FlagSpec*> InheritedFlags() const;

  // --- output ------------------------------------------------------------
  // Streams of the run, set on the root (defaults: std::cout, std::cerr).
  std::ostream& Out();
  std::ostream& Err();
  void SetStreams(std::ostream* out, std::ostream* err);

  // --- machine -----------------------------------------------------------
  // Where the front end's own commands read variables and write their logs,
  // set on the root (default: the real machine); it must outlive the run.
  platform::System& Machine();
  void SetMachine(platform::System* machine) { machine_ = machine; }

 private:
  std::string use_;
  std::vector<std::string> aliases_;
  std::string summary_;
  std::string description_;
  std::string version_;
  ArgRule rule_ = ArgRule::Absent();
  RunFn handler_;
  bool hidden_ = false;
  bool flag_parsing_ = true;
  bool no_flags_in_use_line_ = false;
  CompleteFn completer_ = nullptr;
  std::string called_as_;

  CommandNode* parent_ = nullptr;
  std::vector<std::unique_ptr<CommandNode>> children_;
  bool children_sorted_ = false;
  size_t longest_child_name_ = 0;
  CommandNode* help_command_ = nullptr;

  FlagTable local_;
  FlagTable persistent_;
  FlagTable parents_persistent_;

  std::ostream* out_ = nullptr;
  std::ostream* err_ = nullptr;
  platform::System* machine_ = nullptr;
};

}  // namespace crv::cli
