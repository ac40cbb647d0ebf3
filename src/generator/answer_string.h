// String values of a large JSON answer read without copying them. A
// `generate` answer carries the produced file as one base64 string that can be
// far larger than everything else in it. Such long values are lifted out of
// the text before it is parsed (see generator/answer_scanner.h), so the parser
// sees a small text, and they stay where they are in the body: looked at only
// when needed, or decoded straight to the output.
#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace crv::generator {

// What a base64 check of a string value found (see AnswerString::CheckBase64).
struct Base64Verdict {
  bool well_formed = false;
  uint64_t offset = 0;  // of the fault, when there is one
};

// A long string value left in the body: the still-escaped characters between
// its quotes, and what was found while the body arrived: the verdict of its
// base64 check, and whether it holds no escape at all (its characters are
// then its text).
struct LiftedString {
  std::string_view escaped;
  std::optional<Base64Verdict> base64;
  bool plain = false;
};

// One string value of the answer: either its text, or (for a long value) the
// still-escaped characters between its quotes in the body.
class AnswerString {
 public:
  static AnswerString FromText(std::string text);
  static AnswerString FromLiteral(LiftedString literal);

  // The value's text. Copies a long value whole: for messages, not for the
  // produced file.
  std::string Text() const;

  // Checks that the value is standard base64 (line breaks skipped) to its
  // end, without copying it. Fails with "malformed base64 at offset N", N
  // counting the value's characters up to the fault (its length when the
  // last group is unfinished). A verdict found while the body arrived is
  // taken as it is.
  Result<void> CheckBase64() const;

  // Decodes the value as standard base64 (line breaks skipped) and writes the
  // bytes to `out` piece by piece. Malformed text ends the output early, so
  // a caller that must not write part of it checks first. Fails only when
  // `out` fails.
  Result<void> WriteBase64Decoded(std::ostream& out) const;

 private:
  std::string text_;
  std::optional<LiftedString> literal_;
};

// A JSON text with each long (or NUL-holding) string replaced by a marker
// "\u0000<n>", where n indexes `lifted`. No value of the original can read as
// such a marker: any value holding NUL is replaced too. The views point into
// the body the text was lifted from, which must outlive them.
struct LiftedJson {
  std::string text;
  std::vector<LiftedString> lifted;
};

// The character that an escape in a string value stands for when the value
// is read as base64: the escaped character itself, or for "\uXXXX" the code
// unit `unit` when it is ASCII and otherwise a byte that base64 refuses.
// `kind` is the character after the backslash.
char Base64CharOfEscape(char kind, int unit);

// The value that `text`, read from `lifted.text`, stands for: a lifted
// literal when it is one of the markers, else the text itself.
AnswerString ResolveLifted(std::string text, const LiftedJson& lifted);

}  // namespace crv::generator
