#include "cmd/terminal_guard.h"

#include <string>

#include "base/utf8.h"

namespace crv::cmd {

bool LooksLikeText(std::string_view start, bool whole) {
  if (start.find('\0') != std::string_view::npos) return false;
  if (!whole) start.remove_suffix(base::IncompleteUtf8Tail(start));
  return base::IsValidUtf8(start);
}

namespace {

// `word` as a POSIX shell reads it back: as it is when it holds nothing
// the shell would act on, else in single quotes.
std::string ShellWord(std::string_view word) {
  constexpr std::string_view kPlain =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_@%+=:,./-";
  if (!word.empty() && word.find_first_not_of(kPlain) == std::string_view::npos) {
    return std::string(word);
  }
  std::string quoted = "'";
  for (const char c : word) {
    if (c == '\'') {
      quoted.append("'\\''");
    } else {
      quoted.push_back(c);
    }
  }
  quoted.push_back('\'');
  return quoted;
}

}  // namespace

std::string WithheldMessage(const std::vector<std::string>& words, std::string_view start) {
  std::string message =
      "Not writing the generated file to the terminal: it is binary. Redirect it to a file, for "
      "example:\n   crv";
  for (const std::string& word : words) {
    message.push_back(' ');
    message.append(ShellWord(word));
  }
  message.append(start.starts_with("PK\x03\x04") ? " > out.zip\n" : " > out.bin\n");
  return message;
}

Result<void> TerminalGuard::Write(std::string_view bytes) {
  if (binary_) return {};
  if (start_.size() < kJudgedBytes) {
    start_.append(bytes.substr(0, kJudgedBytes - start_.size()));
    if (start_.size() == kJudgedBytes && !LooksLikeText(start_, false)) return Withhold();
  }
  // The inner output's reason for a failed write is the guard's own.
  return Noted(inner_.Write(bytes));
}

Result<void> TerminalGuard::Discard() {
  start_.clear();
  binary_ = false;
  return inner_.Discard();
}

Result<void> TerminalGuard::Commit() {
  if (!binary_ && !LooksLikeText(start_, start_.size() < kJudgedBytes)) {
    if (auto withheld = Withhold(); !withheld) return withheld;
  }
  if (binary_) {
    withheld_ = true;
    return {};
  }
  return Noted(inner_.Commit());
}

// What the inner output holds goes, and so does everything that follows.
Result<void> TerminalGuard::Withhold() {
  binary_ = true;
  return inner_.Discard();
}

}  // namespace crv::cmd
