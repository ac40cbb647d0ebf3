#include "prompt/password_prompt.h"

#include <cstdio>
#include <iostream>

#include "prompt/key_reader.h"
#include "prompt/masked_line.h"

namespace crv::prompt {

Result<std::string> RunPasswordPrompt(platform::Terminal& terminal) {
  MaskedLine line;
  terminal.Write(kHideCursor);
  // Without raw mode the terminal itself would echo the keys, so nothing is
  // read at all: a password cannot come through a pipe or a cooked terminal.
  bool raw = terminal.EnterRawMode(kShowCursor).has_value();
  terminal.Write(line.Draw());
  Outcome outcome = Outcome::kEnded;
  if (raw) {
    KeyReader keys([&terminal] { return terminal.ReadByte(); });
    do {
      std::string out;
      outcome = line.Apply(keys.Next(), out);
      if (!out.empty()) terminal.Write(out);
    } while (outcome == Outcome::kEditing);
    terminal.RestoreMode();
  }
  std::string last = line.Finish(outcome);
  last += kShowCursor;
  terminal.Write(last);
  switch (outcome) {
    case Outcome::kAccepted:
      return line.Text();
    case Outcome::kInterrupted:
      return Fail("^C");
    default:
      return Fail("^D");
  }
}

Result<std::string> PasswordPrompt(platform::System& system) {
  // The prompt writes to the terminal directly; what the program wrote
  // before must reach the screen first.
  std::cout.flush();
  std::fflush(stdout);
  std::unique_ptr<platform::Terminal> terminal = system.OpenTerminal();
  return RunPasswordPrompt(*terminal);
}

}  // namespace crv::prompt
