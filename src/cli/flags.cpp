/*
 * Holds switch definitions and parses command words against them. A FlagTable finds a FlagSpec by
 * long name or letter, and each value, given or implied, ends in FlagSpec::Set, which checks it
 * through ParseSwitch. Words that are not flags collect as positionals for the caller. Tables hold
 * their flags through shared pointers, so one flag can sit in several tables and a value set
 * through one is seen in the others.
 */
#include "cli/flags.h"

#include <algorithm>
#include <cstdlib>
#include <iostream>

#include "cli/quote.h"

namespace crv::cli {

// The default is written through value_ at once, so a caller's `target` is overwritten here and
// must outlive the flag. Without a target, value_ points into this very object, and a memberwise
// copy would still refer to the original's value.
FlagSpec::FlagSpec(std::string long_name, char short_name, bool default_value, std::string usage,
                   bool* target)
    : long_name_(std::move(long_name)),
      short_name_(short_name),
      usage_(std::move(usage)),
      default_text_(default_value ? "true" : "false"),
      own_value_(default_value),
      value_(target != nullptr ? target : &own_value_) {
  *value_ = default_value;
}

std::string FlagSpec::DisplayName() const {
  if (HasShortName()) return std::string("-") + short_name_ + ", --" + long_name_;
  return "--" + long_name_;
}

// Accepts just the listed spellings; "tRUE", "no" and empty text are errors, not false.
Result<bool> ParseSwitch(std::string_view text) {
  static constexpr std::string_view kTrue[] = {"1", "t", "T", "TRUE", "true", "True"};
  static constexpr std::string_view kFalse[] = {"0", "f", "F", "FALSE", "false", "False"};
  if (std::ranges::find(kTrue, text) != std::end(kTrue)) return true;
  if (std::ranges::find(kFalse, text) != std::end(kFalse)) return false;
  return Fail("ParseSwitch: parsing " + Quote(text) + ": invalid syntax");
}

// A rejected text leaves both the value and the changed mark as they were. Setting a flag to its
// default still marks it as changed.
Result<void> FlagSpec::Set(std::string_view text) {
  Result<bool> value = ParseSwitch(text);
  if (!value) {
    return Fail("invalid argument " + Quote(text) + " for " + Quote(DisplayName()) +
                " flag: " + value.error().message);
  }
  *value_ = *value;
  changed_ = true;
  return {};
}

// The reference outlives later additions, because the table stores pointers and its growth does
// not move the flag itself.
FlagSpec& FlagTable::AddSwitch(std::string long_name, char short_name, bool default_value,
                               std::string usage, bool* target) {
  auto flag = std::make_shared<FlagSpec>(std::move(long_name), short_name, default_value,
                                         std::move(usage), target);
  FlagSpec& result = *flag;
  Add(std::move(flag));
  return result;
}

void FlagTable::Add(std::shared_ptr<FlagSpec> flag) {
  if (FindLong(flag->LongName()) != nullptr ||
      (flag->HasShortName() && FindShort(flag->ShortName()) != nullptr)) {
    // Only the program's own definitions reach here, never user input.
    std::cerr << "flag redefined: " << flag->LongName() << "\n";
    std::abort();
  }
  flags_.push_back(std::move(flag));
}

// Shares the flags rather than copying them. A long name already present keeps this table's flag,
// but a new long name whose letter is taken still ends the program in Add.
void FlagTable::AddFrom(const FlagTable& other) {
  for (const auto& flag : other.flags_) {
    if (FindLong(flag->LongName()) == nullptr) Add(flag);
  }
}

FlagSpec* FlagTable::FindLong(std::string_view long_name) const {
  for (const auto& flag : flags_) {
    if (flag->LongName() == long_name) return flag.get();
  }
  return nullptr;
}

FlagSpec* FlagTable::FindShort(char short_name) const {
  // Flags without a letter carry '\0', so searching for it would find the first of them.
  if (short_name == '\0') return nullptr;
  for (const auto& flag : flags_) {
    if (flag->ShortName() == short_name) return flag.get();
  }
  return nullptr;
}

// An unknown name reads as false, so callers can ask for a flag that may not have been added.
bool FlagTable::GetSwitch(std::string_view long_name) const {
  const FlagSpec* flag = FindLong(long_name);
  return flag != nullptr && flag->Value();
}

bool FlagTable::HasVisible() const {
  return std::ranges::any_of(flags_, [](const auto& flag) { return !flag->Hidden(); });
}

std::vector<FlagSpec*> FlagTable::Sorted() const {
  std::vector<FlagSpec*> sorted;
  sorted.reserve(flags_.size());
  for (const auto& flag : flags_) sorted.push_back(flag.get());
  std::ranges::sort(sorted, {}, &FlagSpec::LongName);
  return sorted;
}

// Flags and positionals may be mixed: "a -V - -- -x" sets V and leaves "a", "-" and "-x". On an
// error, flags set by earlier words keep their new values.
Result<void> FlagTable::ParseWords(const std::vector<std::string>& words) {
  positionals_.clear();
  for (size_t i = 0; i < words.size(); ++i) {
    const std::string& word = words[i];
    if (word.size() < 2 || word[0] != '-') {
      positionals_.push_back(word);
      continue;
    }
    if (word == "--") {
      positionals_.insert(positionals_.end(), words.begin() + static_cast<long>(i) + 1,
                          words.end());
      return {};
    }
    Result<void> parsed =
        word[1] == '-' ? ParseLong(word) : ParseShortGroup(std::string_view(word).substr(1));
    if (!parsed) return parsed;
  }
  return {};
}

// Relies on ParseWords having taken out "--", so there is a character after the dashes.
// "--verbose=false" splits into "verbose" and "false"; without "=", the implied value is used and
// the next word is left alone.
Result<void> FlagTable::ParseLong(const std::string& word) {
  std::string_view name = std::string_view(word).substr(2);
  if (name[0] == '-' || name[0] == '=') return Fail("bad flag syntax: " + word);
  size_t equals = name.find('=');
  std::string_view flag_name = name.substr(0, equals);
  FlagSpec* flag = FindLong(flag_name);
  if (flag == nullptr) return Fail("unknown flag: --" + std::string(flag_name));
  std::string_view value = equals == std::string_view::npos ? std::string_view(flag->ImpliedValue())
                                                            : name.substr(equals + 1);
  return flag->Set(value);
}

// Reads letters from the left, and "=" gives the rest to the letter before it: "Vs=false" sets V
// to its implied value and s to false. An error quotes the group from the unknown letter on, so
// "-Vx" is reported as "in -x".
Result<void> FlagTable::ParseShortGroup(std::string_view group) {
  while (!group.empty()) {
    FlagSpec* flag = FindShort(group[0]);
    if (flag == nullptr) {
      return Fail("unknown shorthand flag: " + QuoteByte(static_cast<unsigned char>(group[0])) +
                  " in -" + std::string(group));
    }
    std::string_view value = flag->ImpliedValue();
    if (group.size() > 2 && group[1] == '=') {
      value = group.substr(2);
      group = {};
    } else {
      group.remove_prefix(1);
    }
    if (Result<void> set = flag->Set(value); !set) return set;
  }
  return {};
}

bool AnyVisible(const std::vector<FlagSpec*>& flags) {
  return std::ranges::any_of(flags, [](const FlagSpec* flag) { return !flag->Hidden(); });
}

// Works in two passes, since the column of the texts depends on the widest name. "  -V, --verbose"
// has 15 characters, so width is 16 and each text starts after 18, which is the width + 2 used to
// indent continued lines.
std::string UsageBlock(const std::vector<FlagSpec*>& flags) {
  std::vector<std::pair<std::string, const FlagSpec*>> lines;
  size_t width = 0;
  for (const FlagSpec* flag : flags) {
    if (flag->Hidden()) continue;
    std::string left = flag->HasShortName()
                           ? std::string("  -") + flag->ShortName() + ", --" + flag->LongName()
                           : "      --" + flag->LongName();
    width = std::max(width, left.size() + 1);
    lines.emplace_back(std::move(left), flag);
  }
  std::string block;
  for (const auto& [left, flag] : lines) {
    block += left;
    block += ' ';
    block.append(width - left.size(), ' ');
    block += ' ';
    for (char c : flag->Usage()) {
      block += c;
      if (c == '\n') block.append(width + 2, ' ');
    }
    if (!flag->DefaultText().empty() && flag->DefaultText() != "false") {
      block += " (default " + flag->DefaultText() + ")";
    }
    block += '\n';
  }
  return block;
}

}  // namespace crv::cli
