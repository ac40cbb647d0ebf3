// Completion requests as the shell scripts send them: the request command
// and the words of the command line, the last one under the cursor (one word
// per input line; a first byte that is odd asks for no descriptions). The
// answer is candidate lines that each begin with the word being completed,
// then ":<directive>" with known bits only, and the directive's line on the
// error stream.
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "cli/completion.h"
#include "cli/execute.h"
#include "fuzz_check.h"
#include "stub_tree.h"

namespace crv::fuzz {
namespace {

// The word the candidates complete: the one under the cursor, or its value
// part when it is a flag given with "=".
std::string_view CompletedPart(std::string_view typed) {
  const size_t equals = typed.find('=');
  if (typed.starts_with("-") && equals != std::string_view::npos) return typed.substr(equals + 1);
  return typed;
}

}  // namespace
}  // namespace crv::fuzz

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The request appends its failures to this file when it is set.
  unsetenv("BASH_COMP_DEBUG_FILE");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace crv;
  using fuzz::Check;
  if (size == 0) return 0;
  const bool with_descriptions = (data[0] & 1) == 0;
  std::vector<std::string> words{
      std::string(with_descriptions ? cli::kRequestCommandName : cli::kRequestNoDescCommandName)};
  for (std::string& word :
       fuzz::SplitLines(std::string_view(reinterpret_cast<const char*>(data) + 1, size - 1))) {
    words.push_back(std::move(word));
  }

  fuzz::StubCall call;
  std::unique_ptr<cli::CommandNode> root = fuzz::StubbedRootCommand(call);
  std::ostringstream out;
  std::ostringstream err;
  root->SetStreams(&out, &err);
  Check(cli::Execute(*root, words) == 0, "a request always succeeds");
  Check(call.path.empty(), "a request runs no command");

  std::vector<std::string> lines = fuzz::SplitLines(out.str());
  Check(lines.size() >= 2 && lines.back().empty(), "the answer ends with a line end");
  lines.pop_back();
  const std::string directive_line = lines.back();
  lines.pop_back();
  Check(directive_line.size() >= 2 && directive_line[0] == ':', "the answer ends with :<n>");
  const int directive = std::stoi(directive_line.substr(1));
  Check(directive >= 0 && directive < 64 && std::to_string(directive) == directive_line.substr(1),
        "the directive is known bits in plain digits");
  Check(err.str().ends_with(cli::DirectiveLine(directive) + "\n"), "the directive's line");

  const std::string_view completed = fuzz::CompletedPart(words.back());
  for (const std::string& line : lines) {
    const std::string_view name = std::string_view(line).substr(0, line.find('\t'));
    Check(with_descriptions || name.size() == line.size(), "no descriptions when asked so");
    Check(name.starts_with(completed), "candidates begin with the word being completed");
  }
  return 0;
}
