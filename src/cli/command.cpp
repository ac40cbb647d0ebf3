/*
 * Implements the command tree's nodes: argument-count checks, chained setters, child ownership and
 * the flag sets each node works with. Parents own their children through unique_ptr, while each
 * child keeps a plain pointer back up, which Root, Path and CompleteFlags follow. Streams and
 * machine are looked up on the root at each call. CompleteFlags has to run before OwnFlags and
 * InheritedFlags, since those two split what it gathered.
 */
#include "cli/command.h"

#include <algorithm>
#include <iostream>
#include <utility>

#include "cli/quote.h"

namespace crv::cli {

// Success is an empty Result. With kExactly and n_ of 2, three words fail with "accepts 2 arg(s),
// received 3"; kAtLeast with 2 lets the same three through.
Result<void> ArgRule::Check(const CommandNode& command,
                            const std::vector<std::string>& args) const {
  const int count = static_cast<int>(args.size());
  switch (kind_) {
    case Kind::kAbsent:
      return {};
    case Kind::kNone:
      if (count > 0) {
        return Fail("unknown command " + Quote(args[0]) + " for " + Quote(command.Path()));
      }
      return {};
    case Kind::kExactly:
      if (count != n_) {
        return Fail("accepts " + std::to_string(n_) + " arg(s), received " + std::to_string(count));
      }
      return {};
    case Kind::kAtLeast:
      if (count < n_) {
        return Fail("requires at least " + std::to_string(n_) + " arg(s), only received " +
                    std::to_string(count));
      }
      return {};
  }
  return {};
}

CommandNode::CommandNode(std::string use, std::string summary, std::string description)
    : use_(std::move(use)), summary_(std::move(summary)), description_(std::move(description)) {}

// Returns a view into use_, so it is valid only while the node lives. Without a space, find gives
// npos and substr returns the whole pattern.
std::string_view CommandNode::Name() const {
  std::string_view use = use_;
  return use.substr(0, use.find(' '));
}

CommandNode& CommandNode::AddAlias(std::string alias) {
  aliases_.push_back(std::move(alias));
  return *this;
}

bool CommandNode::HasAlias(std::string_view word) const {
  return std::ranges::find(aliases_, word) != aliases_.end();
}

CommandNode& CommandNode::SetVersion(std::string version) {
  version_ = std::move(version);
  return *this;
}

CommandNode& CommandNode::SetRule(ArgRule rule) {
  rule_ = rule;
  return *this;
}

CommandNode& CommandNode::SetHandler(RunFn handler) {
  handler_ = std::move(handler);
  return *this;
}

CommandNode& CommandNode::SetHidden(bool hidden) {
  hidden_ = hidden;
  return *this;
}

CommandNode& CommandNode::SetFlagParsing(bool on) {
  flag_parsing_ = on;
  return *this;
}

CommandNode& CommandNode::SetNoFlagsInUseLine(bool on) {
  no_flags_in_use_line_ = on;
  return *this;
}

CommandNode& CommandNode::SetCompleter(CompleteFn completer) {
  completer_ = completer;
  return *this;
}

// Walks up on every call, so the result changes once a subtree is attached elsewhere. A detached
// node is its own root.
CommandNode& CommandNode::Root() {
  CommandNode* node = this;
  while (node->parent_ != nullptr) node = node->parent_;
  return *node;
}

CommandNode& CommandNode::AddChild(std::unique_ptr<CommandNode> child) {
  // A node that is its own parent would make the loops in Root and CompleteFlags endless.
  if (child.get() == this) std::abort();  // a command can't be its own child
  child->parent_ = this;
  // Must come before the move below, which leaves child null.
  longest_child_name_ = std::max(longest_child_name_, child->Name().size());
  children_sorted_ = false;
  children_.push_back(std::move(child));
  // The reference outlives later growth of children_, because only the owning pointers move, not
  // the nodes.
  return *children_.back();
}

std::unique_ptr<CommandNode> CommandNode::RemoveChild(const CommandNode* child) {
  auto found = std::ranges::find_if(children_, [&](const auto& c) { return c.get() == child; });
  if (found == children_.end()) return nullptr;
  // Ownership is taken out first; erasing the slot while it still held the node would destroy it.
  std::unique_ptr<CommandNode> removed = std::move(*found);
  children_.erase(found);
  removed->parent_ = nullptr;
  children_sorted_ = false;
  // The removed child may have been the longest, so the maximum is rebuilt: with "bash" and
  // "powershell", removing the latter brings 10 down to 4.
  longest_child_name_ = 0;
  for (const auto& c : children_)
    longest_child_name_ = std::max(longest_child_name_, c->Name().size());
  return removed;
}

std::vector<CommandNode*> CommandNode::Children() const {
  std::vector<CommandNode*> children;
  children.reserve(children_.size());
  for (const auto& child : children_) children.push_back(child.get());
  return children;
}

void CommandNode::SortChildren() {
  if (children_sorted_) return;
  // An insertion sort keeps commands of equal names in registration order;
  // libstdc++ 12's std::stable_sort uses a buffer call that clang refuses as
  // deprecated. Trees hold a handful of children.
  for (auto next = children_.begin(); next != children_.end(); ++next) {
    // Everything before next is already sorted. The search finds the first greater name, so an
    // equal name lands behind its earlier twin.
    auto place = std::upper_bound(
        children_.begin(), next, (*next)->Name(),
        [](std::string_view name, const auto& child) { return name < child->Name(); });
    // Moves next into place and shifts the ones between up by one: "bash", "zsh", "fish" becomes
    // "bash", "fish", "zsh". Nothing moves when place equals next.
    std::rotate(place, next, next + 1);
  }
  children_sorted_ = true;
}

std::string CommandNode::Path() const {
  if (parent_ == nullptr) return std::string(Name());
  return parent_->Path() + " " + std::string(Name());
}

bool CommandNode::IsHelpCommandOfParent() const {
  return parent_ != nullptr && parent_->help_command_ == this;
}

// Recurses with HasAvailableChildren down the tree; a leaf without a handler ends it with false.
bool CommandNode::IsAvailable() const {
  if (hidden_ || IsHelpCommandOfParent()) return false;
  return Runnable() || HasAvailableChildren();
}

bool CommandNode::HasAvailableChildren() const {
  return std::ranges::any_of(children_, [](const auto& c) { return c->IsAvailable(); });
}

void CommandNode::CompleteFlags() {
  for (CommandNode* ancestor = parent_; ancestor != nullptr; ancestor = ancestor->parent_) {
    parents_persistent_.AddFrom(ancestor->persistent_);
  }
  local_.AddFrom(persistent_);
  local_.AddFrom(parents_persistent_);
}

std::vector<FlagSpec*> CommandNode::OwnFlags() const {
  std::vector<FlagSpec*> own;
  for (FlagSpec* flag : local_.Sorted()) {
    // Compares the flag objects, not just their names: a local flag that shares its name with an
    // ancestor's persistent one is still the command's own.
    if (parents_persistent_.FindLong(flag->LongName()) != flag) own.push_back(flag);
  }
  return own;
}

std::vector<FlagSpec*> CommandNode::InheritedFlags() const {
  std::vector<FlagSpec*> inherited;
  for (FlagSpec* flag : parents_persistent_.Sorted()) {
    FlagSpec* local = local_.FindLong(flag->LongName());
    // The counterpart of the test in OwnFlags: an ancestor's flag is left out when a different
    // local flag has taken its name.
    if (local == nullptr || local == flag) inherited.push_back(flag);
  }
  return inherited;
}

// Streams set on a node below the root have no effect while it is attached.
std::ostream& CommandNode::Out() {
  CommandNode& root = Root();
  return root.out_ != nullptr ? *root.out_ : std::cout;
}

std::ostream& CommandNode::Err() {
  CommandNode& root = Root();
  return root.err_ != nullptr ? *root.err_ : std::cerr;
}

// Keeps bare pointers without owning them, so the streams must outlive their use; null brings back
// the default.
void CommandNode::SetStreams(std::ostream* out, std::ostream* err) {
  out_ = out;
  err_ = err;
}

platform::System& CommandNode::Machine() {
  CommandNode& root = Root();
  return root.machine_ != nullptr ? *root.machine_ : platform::RealSystem();
}

}  // namespace crv::cli
