/*
 * Implements System on the real machine by forwarding to the platform functions and the standard
 * library. The one object RealSystem hands out has no fields, so each answer is obtained when it
 * is asked for.
 */
#include "platform/system.h"

#include <chrono>
#include <thread>

#include "platform/env.h"
#include "platform/fs.h"
#include "platform/output_terminal.h"
#include "platform/processor_query.h"

namespace crv::platform {
namespace {

class RealMachine : public System {
 public:
  std::optional<std::string> GetEnv(std::string_view name) const override {
    // The qualifier is needed: a bare GetEnv would find this member first and call itself without
    // end. The same holds for the other forwarders that share a name with their target.
    return platform::GetEnv(name);
  }
  std::string HomeFolder() const override { return platform::HomeFolder(); }
  Result<std::string> CurrentFolder() const override { return platform::CurrentFolder(); }
  int64_t NowMs() const override {
    const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
    // Integer division drops the part below a millisecond: 1'999'999 ns gives 1.
    return static_cast<int64_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch).count() / 1'000'000);
  }
  int64_t SteadyMs() const override {
    // This clock's starting point is unspecified, so only the difference between two readings
    // means something.
    const auto since_start = std::chrono::steady_clock::now().time_since_epoch();
    return static_cast<int64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(since_start).count());
  }
  unsigned ProcessorCount() const override { return std::thread::hardware_concurrency(); }
  std::unique_ptr<Terminal> OpenTerminal() override { return OpenConsole(); }
  std::unique_ptr<StatusConsole> OpenStatusConsole() override {
    return platform::OpenStatusConsole();
  }
  Result<std::vector<ProcessorRow>> ProcessorRows() override { return ReadProcessorRows(); }
  Result<void> AppendToFile(const std::string& path, std::string_view bytes,
                            unsigned mode) override {
    return platform::AppendToFile(path, bytes, mode);
  }
  std::unique_ptr<StandardOutputFile> OpenStandardOutputFile() override {
    return platform::OpenStandardOutputFile();
  }
  bool StandardOutputIsTerminal() const override { return platform::StandardOutputIsTerminal(); }
};

}  // namespace

// Built on the virtual GetEnv, so it follows whatever a derived System answers.
std::optional<std::string> System::GetNonEmptyEnv(std::string_view name) const {
  auto value = GetEnv(name);
  if (!value || value->empty()) return std::nullopt;
  return value;
}

System& RealSystem() {
  // Built on the first call, which the language makes safe even when threads race to it.
  static RealMachine machine;
  return machine;
}

}  // namespace crv::platform
