// generate's file on its way to a terminal: a binary file (a zip, an
// image) would only garble the screen and the terminal's state, so it is
// not written there at all, and the handler tells the user to redirect it.
// Text is written as it would be without the guard. The guard decides on
// the first 4 KiB: a NUL byte or invalid UTF-8 there makes the file binary.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "generator/generated_output.h"

namespace crv::cmd {

// Whether `start`, the first bytes of a file, reads as text. `whole`: it is
// the whole file, so a UTF-8 sequence cut at its end is invalid rather than
// continued beyond.
bool LooksLikeText(std::string_view start, bool whole);

// What the handler says when the file was withheld: the command line
// `words` (after the program's name) to type again, with its output
// redirected to a file named for what `start` shows the file to be.
std::string WithheldMessage(const std::vector<std::string>& words, std::string_view start);

// Passes text on to `inner` (which must outlive it) and withholds a binary
// file: once the file is known to be binary, what `inner` holds is
// discarded and nothing more is kept, and Commit writes nothing.
class TerminalGuard : public generator::GeneratedOutput {
 public:
  static constexpr size_t kJudgedBytes = 4096;

  explicit TerminalGuard(generator::GeneratedOutput& inner) : inner_(inner) {}

  Result<void> Write(std::string_view bytes) override;
  Result<void> Discard() override;
  Result<void> Commit() override;

  // After Commit: the file was binary and nothing was written.
  bool Withheld() const { return withheld_; }
  // The first bytes of the file (at most kJudgedBytes).
  const std::string& Start() const { return start_; }

 private:
  Result<void> Withhold();

  generator::GeneratedOutput& inner_;
  std::string start_;  // the first kJudgedBytes, for judging
  bool binary_ = false;
  bool withheld_ = false;
};

}  // namespace crv::cmd
