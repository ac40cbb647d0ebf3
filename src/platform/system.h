// What a command reaches of the machine besides its files: environment
// variables, the home and working folders, the clocks, the terminals, the
// processor query and standard output as a file. The program hands commands the real machine, tests
// a fake with fixed answers.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "platform/processor_query.h"
#include "platform/standard_output.h"
#include "platform/status_console.h"
#include "platform/terminal.h"

namespace crv::platform {

class System {
 public:
  virtual ~System() = default;

  // The variable's value, or nullopt when it is not set at all.
  virtual std::optional<std::string> GetEnv(std::string_view name) const = 0;
  // As HomeFolder and CurrentFolder in env.h.
  virtual std::string HomeFolder() const = 0;
  virtual Result<std::string> CurrentFolder() const = 0;
  // Milliseconds since the Unix epoch.
  virtual int64_t NowMs() const = 0;
  // Milliseconds from a fixed point of this run, never going back when the
  // wall clock is set: for measuring how long something took.
  virtual int64_t SteadyMs() const = 0;
  // The terminal of the process's standard input and output.
  virtual std::unique_ptr<Terminal> OpenTerminal() = 0;
  // As OpenStatusConsole: null when standard error is not a terminal.
  virtual std::unique_ptr<StatusConsole> OpenStatusConsole() = 0;
  // As RunManagementQuery; may be called on a task of its own that outlives
  // the caller's wait, so the system must outlive the query.
  virtual Result<std::vector<ProcessorRow>> RunProcessorQuery(const std::string& query) = 0;
  // As OpenStandardOutputFile: null unless standard output is a regular
  // file written at its end.
  virtual std::unique_ptr<StandardOutputFile> OpenStandardOutputFile() = 0;

  // The variable's value when it is set and not empty.
  std::optional<std::string> GetNonEmptyEnv(std::string_view name) const;
};

// The machine the process runs on; lives as long as the process.
System& RealSystem();

}  // namespace crv::platform
