// What a command reaches of the machine besides its files: environment
// variables, the home and working folders, the clocks, the processors, the
// terminals, standard output as a file and the debugging logs a user names.
// The program hands commands the real machine, tests a fake with fixed
// answers.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "platform/processor_row.h"
#include "platform/standard_output.h"
#include "platform/status_console.h"
#include "platform/terminal.h"

namespace crv::platform {

class System {
 public:
  virtual ~System() = default;

  // The variable's value, or nullopt when it is not set at all.
  virtual std::optional<std::string> GetEnv(std::string_view name) const = 0;
  // The user's home folder as the platform names it: HOME here, or the
  // password database's entry for the user when HOME is unset or empty;
  // USERPROFILE on Windows. Empty when none is known.
  virtual std::string HomeFolder() const = 0;
  // The current working folder as an absolute path.
  virtual Result<std::string> CurrentFolder() const = 0;
  // Milliseconds since the Unix epoch.
  virtual int64_t NowMs() const = 0;
  // Milliseconds from a fixed point of this run, never going back when the
  // wall clock is set: for measuring how long something took.
  virtual int64_t SteadyMs() const = 0;
  // How many threads the machine runs at once; 0 when it does not say.
  virtual unsigned ProcessorCount() const = 0;
  // The terminal of the process's standard input and output.
  virtual std::unique_ptr<Terminal> OpenTerminal() = 0;
  // The console of standard error; null when standard error is not one (a
  // file, a pipe, nothing).
  virtual std::unique_ptr<StatusConsole> OpenStatusConsole() = 0;
  // The machine's processors, one row per processor package in the order
  // the system lists them, or the failure of any step (one row that cannot
  // be read fails them all). It may take long and cannot be cancelled; it
  // may be called on a task of its own that outlives the caller's wait, so
  // the system must outlive the call.
  virtual Result<std::vector<ProcessorRow>> ProcessorRows() = 0;
  // Appends `bytes` at the end of the file in one write, creating it with
  // `mode` (less the umask) when it is missing: for the debugging logs a
  // user names, which are none of the files a command keeps. A line
  // appended by another process at the same time is never interleaved.
  virtual Result<void> AppendToFile(const std::string& path, std::string_view bytes,
                                    unsigned mode) = 0;
  // As OpenStandardOutputFile: null unless standard output is a regular
  // file written at its end.
  virtual std::unique_ptr<StandardOutputFile> OpenStandardOutputFile() = 0;
  // Whether standard output is a terminal (a console on Windows).
  virtual bool StandardOutputIsTerminal() const = 0;

  // The variable's value when it is set and not empty.
  std::optional<std::string> GetNonEmptyEnv(std::string_view name) const;
};

// The machine the process runs on; lives as long as the process.
System& RealSystem();

}  // namespace crv::platform
