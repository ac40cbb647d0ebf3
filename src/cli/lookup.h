// Locating the command a command line is meant for, and the "Did you mean
// this?" suggestions for a word that names no command.
//
// Lookup walks down from the root taking the first command word at each
// level. Flags are passed over by what the current command knows at that
// moment: a word that looks like a flag needing a value (any flag that is
// not a known switch, including the help and version flags, which are added
// only later when the found command runs) swallows the next word.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "cli/command.h"

namespace crv::cli {

struct LookupResult {
  CommandNode* command;            // the found command, or where lookup stopped
  std::vector<std::string> words;  // that command's words, flags included
  std::optional<Error> error;      // a stray word at the root (message with suggestions)
};

// Looks `words` up from `root`, recording the called-as word of every
// command it passes. Prints nothing.
LookupResult Find(CommandNode& root, const std::vector<std::string>& words);

// The command words among `words`, judged by `command`'s flags.
std::vector<std::string> CommandWords(CommandNode& command, const std::vector<std::string>& words);

// `words` without the first command word equal to `word`, skipping flags and
// their values as CommandWords does.
std::vector<std::string> RemoveCommandWord(CommandNode& command,
                                           const std::vector<std::string>& words,
                                           std::string_view word);

// Names of `parent`'s available children close to `word`, in current order.
std::vector<std::string> SuggestionsFor(const CommandNode& parent, std::string_view word);
// "\n\nDid you mean this?\n\t<name>\n..." or empty.
std::string SuggestionBlock(const CommandNode& parent, std::string_view word);

// Byte-wise Levenshtein distance after ASCII lower-casing both texts.
size_t EditDistanceIgnoringCase(std::string_view a, std::string_view b);

}  // namespace crv::cli
