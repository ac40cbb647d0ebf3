// Reading the generator service's answer without copying its large strings.
// A `generate` answer carries the produced file as one base64 string that can
// be far larger than everything else in the answer. The answer is read by the
// usual record rules (config::DecodePushResponse), but long string values stay
// where they are in the body and are only looked at, or decoded straight to
// the output, when needed; so reading an answer costs little beyond the body.
#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace crv::cmd {

// One string value of the answer: either its text, or (for a long value) the
// still-escaped characters between its quotes in the body.
class AnswerString {
 public:
  static AnswerString FromText(std::string text);
  static AnswerString FromLiteral(std::string_view escaped);

  // The value's text. Copies a long value whole: for messages, not for the
  // produced file.
  std::string Text() const;

  // Checks that the value is standard base64 (line breaks skipped) to its
  // end, without copying it. Fails with "malformed base64 at offset N", N
  // counting the value's characters up to the fault (its length when the
  // last group is unfinished).
  Result<void> CheckBase64() const;

  // Decodes the value as standard base64 (line breaks skipped) and writes the
  // bytes to `out` piece by piece. Malformed text ends the output early, so
  // a caller that must not write part of it checks first. Fails only when
  // `out` fails.
  Result<void> WriteBase64Decoded(std::ostream& out) const;

 private:
  std::string text_;
  std::optional<std::string_view> literal_;
};

struct AnswerResult {
  AnswerString type;
  AnswerString content;
};

struct Answer {
  // nullopt when the answer had no "results" list (absent or null).
  std::optional<std::vector<AnswerResult>> results;
};

// Reads the first JSON value of `body` as the service's answer, by the same
// rules and with the same failures as config::DecodePushResponse. The result
// refers into `body`, which must outlive it.
Result<Answer> ReadAnswer(std::string_view body);

}  // namespace crv::cmd
