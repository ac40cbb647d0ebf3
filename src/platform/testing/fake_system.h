// A machine for tests: fixed variables, folders, clock and processor rows,
// and a terminal that types given keys. Each call that reaches the outside
// is logged, so a test can check the order in which a command uses them.
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "platform/system.h"

namespace crv::platform {

// Serves fixed key bytes; raw mode always succeeds. What is written is kept.
class ScriptedTerminal : public Terminal {
 public:
  ScriptedTerminal(std::string keys, std::string* written)
      : keys_(std::move(keys)), written_(written) {}
  Result<void> EnterRawMode(std::string_view) override { return {}; }
  void RestoreMode() override {}
  std::optional<unsigned char> ReadByte() override {
    if (next_ >= keys_.size()) return std::nullopt;
    return static_cast<unsigned char>(keys_[next_++]);
  }
  void Write(std::string_view bytes) override { written_->append(bytes); }

 private:
  std::string keys_;
  size_t next_ = 0;
  std::string* written_;
};

class FakeSystem : public System {
 public:
  std::map<std::string, std::string, std::less<>> variables;
  std::string home;
  Result<std::string> current_folder = std::string();
  int64_t now_ms = 0;
  std::string keys;           // typed on each terminal opened
  std::string terminal_text;  // what the terminals showed
  Result<std::vector<ProcessorRow>> processor_rows = std::vector<ProcessorRow>{};
  // "terminal", "now", "processor query"; NowMs is const for its callers,
  // and logging it changes nothing they can see.
  mutable std::vector<std::string> calls;

  std::optional<std::string> GetEnv(std::string_view name) const override {
    auto found = variables.find(name);
    if (found == variables.end()) return std::nullopt;
    return found->second;
  }
  std::string HomeFolder() const override { return home; }
  Result<std::string> CurrentFolder() const override { return current_folder; }
  int64_t NowMs() const override {
    calls.push_back("now");
    return now_ms;
  }
  std::unique_ptr<Terminal> OpenTerminal() override {
    calls.push_back("terminal");
    return std::make_unique<ScriptedTerminal>(keys, &terminal_text);
  }
  Result<std::vector<ProcessorRow>> RunProcessorQuery(const std::string&) override {
    calls.push_back("processor query");
    return processor_rows;
  }
};

}  // namespace crv::platform
