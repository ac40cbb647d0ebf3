// Whole runs of the command line (one word per input line) on the real
// command tree: lookup, flags, help, version, the argument rules and the
// automatic commands. A handler is reached only with words its rule allows;
// every failure is reported as "Error: <message>" with the message again on
// the output, status 1; the same words always give the same run.
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "cli/execute.h"
#include "fuzz_check.h"
#include "stub_tree.h"

namespace crv::fuzz {
namespace {

struct Run {
  int status = 0;
  std::string out;
  std::string err;
  StubCall call;

  bool operator==(const Run& other) const {
    return status == other.status && out == other.out && err == other.err &&
           call.path == other.call.path && call.args == other.call.args;
  }
};

Run RunOnce(const std::vector<std::string>& words) {
  Run run;
  std::unique_ptr<cli::CommandNode> root = StubbedRootCommand(run.call);
  std::ostringstream out;
  std::ostringstream err;
  root->SetStreams(&out, &err);
  run.status = cli::Execute(*root, words);
  run.out = out.str();
  run.err = err.str();
  return run;
}

}  // namespace
}  // namespace crv::fuzz

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // A completion request would append its failures to this file.
  unsetenv("BASH_COMP_DEBUG_FILE");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using crv::fuzz::Check;
  const std::vector<std::string> words =
      crv::fuzz::SplitLines(std::string_view(reinterpret_cast<const char*>(data), size));
  const crv::fuzz::Run run = crv::fuzz::RunOnce(words);
  Check(run.status == 0 || run.status == 1, "the exit status is 0 or 1");
  if (!run.call.path.empty()) {
    Check(run.call.rule_held, "a handler runs only with words its rule allows");
    Check(run.status == 0, "the handler's status is the run's");
  }
  if (run.status == 1) {
    // Nothing else writes to the output on a failed run.
    Check(!run.out.empty() && run.out.back() == '\n', "the message is the output");
    Check(run.err.starts_with("Error: " + run.out), "the error stream names the same message");
  }
  Check(crv::fuzz::RunOnce(words) == run, "the same words give the same run");
  return 0;
}
