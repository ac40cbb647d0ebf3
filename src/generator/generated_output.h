// Where generate puts the file it decodes from the answer. The bytes are
// written as they are proven, while the answer still arrives; only once the
// whole answer has been read is the output made final, or given back, so
// that a failure leaves standard output as it was before.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "platform/standard_output.h"

namespace crv::generator {

class GeneratedOutput {
 public:
  virtual ~GeneratedOutput() = default;

  // Adds `bytes` after those written since the start or the last Discard.
  // Fails with the system's reason; the output is then discarded by the
  // caller.
  virtual Result<void> Write(std::string_view bytes) = 0;

  // Gives back every byte written, leaving the output as it was before the
  // first; writing may start again afterwards.
  virtual Result<void> Discard() = 0;

  // Makes the bytes written the output. Nothing is written afterwards.
  virtual Result<void> Commit() = 0;

  // The system's reason for the first write or commit that failed ("No
  // space left on device"), for a caller that was told only that one did;
  // empty when none failed or the reason is not known.
  const std::string& WriteFailure() const { return write_failure_; }

 protected:
  // Passes `result` on, keeping its reason when it is the first failure.
  Result<void> Noted(Result<void> result) {
    if (!result && write_failure_.empty()) write_failure_ = result.error().message;
    return result;
  }

 private:
  std::string write_failure_;
};

// Holds the bytes in memory, in blocks that are never joined, and writes
// them to `out` on Commit: for an output that cannot be taken back once
// written to (a pipe, a terminal). `out` must outlive it.
class HeldOutput : public GeneratedOutput {
 public:
  explicit HeldOutput(std::ostream& out) : out_(out) {}

  Result<void> Write(std::string_view bytes) override;
  Result<void> Discard() override;
  // Each block is let go once written, and so is every one after a failure.
  Result<void> Commit() override;

  uint64_t Size() const { return size_; }

 private:
  std::ostream& out_;
  std::vector<std::string> blocks_;
  uint64_t size_ = 0;
};

// Writes straight to standard output as a file, which Discard cuts back to
// what it held before. `file` must outlive it.
class FileOutput : public GeneratedOutput {
 public:
  explicit FileOutput(platform::StandardOutputFile& file) : file_(file) {}

  Result<void> Write(std::string_view bytes) override { return Noted(file_.Write(bytes)); }
  Result<void> Discard() override { return file_.Restore(); }
  Result<void> Commit() override {
    file_.Keep();
    return {};
  }

 private:
  platform::StandardOutputFile& file_;
};

}  // namespace crv::generator
