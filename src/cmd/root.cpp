#include "cmd/root.h"

#include <iostream>
#include <string_view>

#include "cmd/api_commands.h"
#include "cmd/authorize.h"
#include "cmd/init.h"
#include "cmd/push.h"

namespace crv::cmd {

// Interim dispatcher until the command tree lands: the first word names the
// command (name or alias), "-d"/"--debug" anywhere switches debugMode on, and
// the remaining words go to the handler unchecked.
int Execute(int argc, char** argv) {
  struct Entry {
    std::string_view name, alias;
    Handler handler;
  };
  static const Entry kEntries[] = {
      {"check", "k", RunCheck},         {"load", "l", RunLoad},
      {"compile", "c", RunCompile},     {"generate", "g", RunGenerate},
      {"authorize", "a", RunAuthorize}, {"init", "i", RunInit},
      {"push", "p", RunPush},
  };
  std::vector<std::string> words;
  for (int i = 1; i < argc; ++i) {
    std::string_view word = argv[i];
    if (word == "-d" || word == "--debug") {
      debugMode = true;
      continue;
    }
    words.emplace_back(word);
  }
  if (words.empty()) return 0;
  CommandContext context{std::cout, std::cerr};
  for (const Entry& entry : kEntries) {
    if (words[0] == entry.name || words[0] == entry.alias) {
      words.erase(words.begin());
      return entry.handler(context, words);
    }
  }
  std::cerr << "unknown command " << words[0] << "\n";
  return 1;
}

}  // namespace crv::cmd
