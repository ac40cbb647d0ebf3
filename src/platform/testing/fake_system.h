// A machine for tests: fixed variables, folders, clocks and processor rows,
// a terminal that types given keys, a status console that keeps what it
// was asked to draw, and log files kept in memory. Each call that reaches
// the outside is logged, so a test can check the order in which a command
// uses them.
#pragma once

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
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

// Keeps each request, in order: "show <line>" and "clear".
class RecordingStatusConsole : public StatusConsole {
 public:
  RecordingStatusConsole(int columns, std::vector<std::string>* log)
      : columns_(columns), log_(log) {}
  int Columns() override { return columns_; }
  void ShowLine(std::string_view line) override { log_->push_back("show " + std::string(line)); }
  void ClearLine() override { log_->push_back("clear"); }

 private:
  int columns_;
  std::vector<std::string>* log_;
};

// Standard output as a regular file: what it holds, and how it fails.
struct FakeOutputFile {
  std::string bytes;
  // A write that would make it larger fails, leaving it this large.
  size_t room = SIZE_MAX;
  bool restore_fails = false;
  int restores = 0;   // Restore calls, failed ones too
  bool kept = false;  // told that its bytes are final
};

// Writes to a FakeOutputFile, which must outlive it, as the real file does.
class FakeStandardOutput : public StandardOutputFile {
 public:
  explicit FakeStandardOutput(FakeOutputFile& file) : file_(file), start_(file.bytes.size()) {}
  Result<void> Write(std::string_view bytes) override {
    const size_t left = file_.room - std::min(file_.room, file_.bytes.size());
    file_.bytes.append(bytes.substr(0, left));
    if (bytes.size() > left) return Fail("No space left on device");
    return {};
  }
  Result<void> Restore() override {
    ++file_.restores;
    if (file_.restore_fails) return Fail("truncate standard output: Permission denied");
    file_.bytes.resize(start_);
    return {};
  }
  void Keep() override { file_.kept = true; }

 private:
  FakeOutputFile& file_;
  size_t start_;
};

class FakeSystem : public System {
 public:
  std::map<std::string, std::string, std::less<>> variables;
  std::string home;
  Result<std::string> current_folder = std::string();
  int64_t now_ms = 0;
  std::string keys;           // typed on each terminal opened
  std::string terminal_text;  // what the terminals showed
  // Standard error as a terminal this many columns wide; none: not a
  // terminal at all.
  std::optional<int> status_columns;
  std::vector<std::string> status_log;  // what the status consoles were asked
  // The steady clock. Each reading moves it on by `steady_step_ms`, so a
  // command that polls it sees time pass.
  mutable int64_t steady_ms = 0;
  int64_t steady_step_ms = 0;
  unsigned processor_count = 2;  // enough for a push to pack on two threads
  Result<std::vector<ProcessorRow>> processor_rows = std::vector<ProcessorRow>{};
  std::map<std::string, std::string> appended;  // the bytes appended to each file
  // Standard output as a regular file; none: a pipe or a terminal.
  std::optional<FakeOutputFile> output_file;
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
  int64_t SteadyMs() const override {
    const int64_t now = steady_ms;
    steady_ms += steady_step_ms;
    return now;
  }
  unsigned ProcessorCount() const override { return processor_count; }
  std::unique_ptr<Terminal> OpenTerminal() override {
    calls.push_back("terminal");
    return std::make_unique<ScriptedTerminal>(keys, &terminal_text);
  }
  std::unique_ptr<StatusConsole> OpenStatusConsole() override {
    if (!status_columns) return nullptr;
    return std::make_unique<RecordingStatusConsole>(*status_columns, &status_log);
  }
  Result<std::vector<ProcessorRow>> ProcessorRows() override {
    calls.push_back("processor query");
    return processor_rows;
  }
  Result<void> AppendToFile(const std::string& path, std::string_view bytes, unsigned) override {
    appended[path].append(bytes);
    return {};
  }
  std::unique_ptr<StandardOutputFile> OpenStandardOutputFile() override {
    if (!output_file) return nullptr;
    return std::make_unique<FakeStandardOutput>(*output_file);
  }
};

}  // namespace crv::platform
