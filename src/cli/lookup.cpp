/*
 * Finds the command that a list of words means by stepping down the tree one level at a time. At
 * each level the words are filtered by the current command's flags, the first one left is matched
 * against the children, and a match is cut from the list before the next step. The filter and the
 * cut must agree on which words are flag values, so both rely on the same test. A word left over
 * at the root can become an error, with suggestions chosen by edit distance or prefix.
 */
#include "cli/lookup.h"

#include <algorithm>

#include "base/text.h"
#include "cli/quote.h"

namespace crv::cli {
namespace {

// True for a flag word whose value would sit in the next word: a long flag
// without "=" that is not a known switch, or "-x" whose letter is not a
// known switch. Every defined flag is a switch.
bool TakesNextWord(const FlagTable& flags, std::string_view word) {
  // The value is already inside the word, so nothing after it is consumed.
  if (word.find('=') != std::string_view::npos) return false;
  // A bare "--" would count as an unknown flag here, which is why callers check for it first.
  if (word.starts_with("--")) return flags.FindLong(word.substr(2)) == nullptr;
  // The size test lets a lone "-" and groups such as "-xy" pass without taking a word.
  return word.size() == 2 && word[0] == '-' && flags.FindShort(word[1]) == nullptr;
}

// The first match in the current order of children wins. The word as typed is recorded, so an
// alias stays visible to later readers.
CommandNode* FindChild(CommandNode& parent, std::string_view word) {
  for (CommandNode* child : parent.Children()) {
    if (child->Name() == word || child->HasAlias(word)) {
      child->SetCalledAs(std::string(word));
      return child;
    }
  }
  return nullptr;
}

}  // namespace

std::vector<std::string> CommandWords(CommandNode& command, const std::vector<std::string>& words) {
  // Completed before reading, because a switch missing from the set would be taken for a flag that
  // swallows the next word.
  command.CompleteFlags();
  const FlagTable& flags = command.LocalSet();
  std::vector<std::string> found;
  for (size_t i = 0; i < words.size(); ++i) {
    const std::string& word = words[i];
    if (word == "--") break;
    if (TakesNextWord(flags, word)) {
      // Stops when at most one word follows: that word is the flag's value.
      if (words.size() - i - 1 <= 1) break;
      ++i;
      continue;
    }
    if (!word.empty() && word[0] != '-') found.push_back(word);
  }
  return found;
}

std::vector<std::string> RemoveCommandWord(CommandNode& command,
                                           const std::vector<std::string>& words,
                                           std::string_view word) {
  command.CompleteFlags();
  const FlagTable& flags = command.LocalSet();
  for (size_t i = 0; i < words.size(); ++i) {
    const std::string& current = words[i];
    if (current == "--") break;
    if (TakesNextWord(flags, current)) {
      // May step past the end when the flag is the last word. The loop condition then ends the
      // scan and the words come back unchanged.
      ++i;
      continue;
    }
    // A flag's value was skipped above, so an equal word in that place survives: "-x push push a"
    // with -x unknown loses the second "push".
    if (!current.starts_with("-") && current == word) {
      std::vector<std::string> rest(words.begin(), words.begin() + static_cast<long>(i));
      rest.insert(rest.end(), words.begin() + static_cast<long>(i) + 1, words.end());
      return rest;
    }
  }
  return words;
}

LookupResult Find(CommandNode& root, const std::vector<std::string>& words) {
  LookupResult result{&root, words, std::nullopt};
  for (;;) {
    // Each round removes one word, so the loop ends. If debug is a known switch, "-d push x"
    // yields "push" first. The words become "-d x", and the next round judges them by the flags of
    // push.
    std::vector<std::string> command_words = CommandWords(*result.command, result.words);
    if (command_words.empty()) break;
    CommandNode* child = FindChild(*result.command, command_words.front());
    if (child == nullptr) break;
    result.words = RemoveCommandWord(*result.command, result.words, command_words.front());
    result.command = child;
  }
  CommandNode& found = *result.command;
  // Only a root with children and no argument rule of its own rejects stray words. Elsewhere they
  // stay in `result.words` without an error.
  if (found.Rule().GetKind() == ArgRule::Kind::kAbsent && found.HasChildren() &&
      found.Parent() == nullptr) {
    std::vector<std::string> stray = CommandWords(found, result.words);
    if (!stray.empty()) {
      result.error = Error{"unknown command " + Quote(stray.front()) + " for " +
                           Quote(found.Path()) + SuggestionBlock(found, stray.front())};
    }
  }
  return result;
}

size_t EditDistanceIgnoringCase(std::string_view a_text, std::string_view b_text) {
  const std::string a = base::AsciiLowered(a_text);
  const std::string b = base::AsciiLowered(b_text);
  // One row of the distance table is enough. Before round i, row[j] is the distance from the first
  // i-1 bytes of `a` to the first j bytes of `b`, and row 0 is j because j bytes must be inserted.
  std::vector<size_t> row(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    size_t diagonal = row[0];
    row[0] = i;
    for (size_t j = 1; j <= b.size(); ++j) {
      // Saved before it is overwritten, since the next column needs it as its diagonal.
      size_t above = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

std::vector<std::string> SuggestionsFor(const CommandNode& parent, std::string_view word) {
  constexpr size_t kMaxDistance = 2;
  const std::string lower_word = base::AsciiLowered(word);
  std::vector<std::string> suggestions;
  for (const CommandNode* child : parent.Children()) {
    if (!child->IsAvailable()) continue;
    // "push" is 2 edits from "pull" and so suggests it. "co" is 5 edits from "compile" but matches
    // as a prefix. An empty word is a prefix of every name, so it suggests each available child.
    if (EditDistanceIgnoringCase(word, child->Name()) <= kMaxDistance ||
        base::AsciiLowered(child->Name()).starts_with(lower_word)) {
      suggestions.emplace_back(child->Name());
    }
  }
  return suggestions;
}

std::string SuggestionBlock(const CommandNode& parent, std::string_view word) {
  std::vector<std::string> suggestions = SuggestionsFor(parent, word);
  if (suggestions.empty()) return {};
  std::string block = "\n\nDid you mean this?\n";
  for (const std::string& name : suggestions) block += "\t" + name + "\n";
  return block;
}

}  // namespace crv::cli
