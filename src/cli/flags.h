// Command-line flags: one switch (`FlagSpec`) and a set of them (`FlagTable`)
// with the parse of a command's words and the aligned block of flag lines
// that help texts print under "Flags:" and "Global Flags:".
//
// Every flag of the program is a switch (true/false, default false). Sets
// share flags rather than copy them, so a value set through one set shows in
// every set holding that flag; this is how a command's words reach a flag
// defined on an ancestor.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace crv::cli {

class FlagSpec {
 public:
  // `target`, when given, holds the value instead of the flag itself, so a
  // program-wide switch can be bound to its variable.
  FlagSpec(std::string long_name, char short_name, bool default_value, std::string usage,
           bool* target = nullptr);
  FlagSpec(const FlagSpec&) = delete;
  FlagSpec& operator=(const FlagSpec&) = delete;

  const std::string& LongName() const { return long_name_; }
  char ShortName() const { return short_name_; }  // '\0' when it has none
  bool HasShortName() const { return short_name_ != '\0'; }
  const std::string& Usage() const { return usage_; }
  const std::string& DefaultText() const { return default_text_; }
  const std::string& ImpliedValue() const { return implied_value_; }
  bool Value() const { return *value_; }
  std::string ValueText() const { return *value_ ? "true" : "false"; }
  bool Changed() const { return changed_; }
  bool Hidden() const { return hidden_; }
  void SetHidden(bool hidden) { hidden_ = hidden; }
  // On for the help and version flags, which the front end adds by itself.
  bool SetAutomatically() const { return set_automatically_; }
  void MarkSetAutomatically() { set_automatically_ = true; }

  // "-d, --debug" or "--no-descriptions", as flag errors name the flag.
  std::string DisplayName() const;

  // Reads `text` as a switch value; on success the flag is marked changed.
  // The error is the whole "invalid argument ..." message.
  Result<void> Set(std::string_view text);

 private:
  std::string long_name_;
  char short_name_;
  std::string usage_;
  std::string default_text_;
  std::string implied_value_ = "true";
  bool own_value_;
  bool* value_;
  bool changed_ = false;
  bool hidden_ = false;
  bool set_automatically_ = false;
};

// Reads the accepted spellings of a switch value.
Result<bool> ParseSwitch(std::string_view text);

// One aligned line per visible flag of `flags`, in the given order; ends with
// a line end (empty text when no flag is visible).
std::string UsageBlock(const std::vector<FlagSpec*>& flags);
bool AnyVisible(const std::vector<FlagSpec*>& flags);

class FlagTable {
 public:
  FlagTable() = default;
  FlagTable(const FlagTable&) = delete;
  FlagTable& operator=(const FlagTable&) = delete;

  // Defines a switch. A second flag with the same long or short name is a
  // programming error and aborts. `short_name` '\0' means none.
  FlagSpec& AddSwitch(std::string long_name, char short_name, bool default_value, std::string usage,
                      bool* target = nullptr);
  // Shares an existing flag into this set (same duplicate rule).
  void Add(std::shared_ptr<FlagSpec> flag);
  // Shares every flag of `other` whose long name is not present yet.
  void AddFrom(const FlagTable& other);

  FlagSpec* FindLong(std::string_view long_name) const;
  FlagSpec* FindShort(char short_name) const;
  // The value of the named switch; false when there is no such flag.
  bool GetSwitch(std::string_view long_name) const;

  bool Empty() const { return flags_.empty(); }
  bool HasVisible() const;
  // The flags in ascending byte order of their long names.
  std::vector<FlagSpec*> Sorted() const;

  // Separates flags from positional words and sets the flags given. The
  // first malformed or undefined flag ends the parse with its message.
  Result<void> ParseWords(const std::vector<std::string>& words);
  // The positional words of the last parse, in their order.
  const std::vector<std::string>& Positionals() const { return positionals_; }

  // The usage block of this set's flags, sorted by long name.
  std::string UsageBlock() const { return cli::UsageBlock(Sorted()); }

 private:
  Result<void> ParseLong(const std::string& word);
  Result<void> ParseShortGroup(std::string_view group);

  std::vector<std::shared_ptr<FlagSpec>> flags_;  // definition order
  std::vector<std::string> positionals_;
};

}  // namespace crv::cli
