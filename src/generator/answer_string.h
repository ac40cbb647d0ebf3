// String values of a generator answer, short and long. A `generate` answer
// carries the produced file as one base64 string that can be far larger than
// everything else in it. Such long values are lifted out of the text before
// the record reader sees it (see generator/answer_scanner.h), and what is
// kept of each depends on what the answer's meaning needs of it: its text,
// nothing but its base64 verdict because it was decoded into the output
// while it arrived, or nothing at all.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "generator/generated_output.h"

namespace crv::generator {

// What a base64 check of a string value found (see AnswerString::CheckBase64).
struct Base64Verdict {
  bool well_formed = false;
  uint64_t offset = 0;  // of the fault, when there is one
};

// A long (or NUL-holding) string value lifted out of the answer's text.
struct LiftedString {
  enum class Held : uint8_t {
    kText,     // its still-escaped characters between the quotes
    kDecoded,  // decoded as base64 into the output while it arrived
    kDropped,  // nothing: the answer's meaning never looks at it
  };
  Held held = Held::kDropped;
  std::string escaped;  // kText
  // The verdict of its base64 check, found while it arrived; none: it was
  // not checked, and is checked when asked.
  std::optional<Base64Verdict> base64;
  bool plain = false;  // kText: holds no escape, so its characters are its text
  // kDecoded: whether the output holds its bytes now (a later string may
  // have taken its place), and whether the output refused some of them.
  bool in_output = false;
  bool output_failed = false;
};

// A JSON text with each lifted string replaced by a marker "\u0000<n>",
// where n indexes `lifted`. No value of the original can read as such a
// marker: any value holding NUL is lifted too.
struct LiftedJson {
  std::string text;
  std::vector<LiftedString> lifted;
};

// One string value of the answer: its text, or a lifted string.
class AnswerString {
 public:
  static AnswerString FromText(std::string text);
  // Refers to `lifted`, which must outlive the value.
  static AnswerString FromLifted(const LiftedString& lifted);

  // Whether the value's text is at hand: not for a long value that was
  // decoded while it arrived, or dropped.
  bool HasText() const;

  // The value's text ("" when it is not at hand). Copies a long value
  // whole: for messages, not for the produced file.
  std::string Text() const;

  // Whether the value was decoded into the output while it arrived and the
  // output holds its bytes now.
  bool InOutput() const;
  // Whether the output refused some of those bytes.
  bool OutputFailed() const;

  // Checks that the value is standard base64 (line breaks skipped) to its
  // end. Fails with "malformed base64 at offset N", N counting the value's
  // characters up to the fault (its length when the last group is
  // unfinished). A verdict found while the answer arrived is taken as it is.
  Result<void> CheckBase64() const;

  // Decodes the value's text as standard base64 (line breaks skipped) into
  // `out` piece by piece. Malformed text ends the output early, so a caller
  // that must not write part of it checks first. Fails only when `out`
  // fails.
  Result<void> WriteBase64Decoded(GeneratedOutput& out) const;

 private:
  std::string text_;
  const LiftedString* lifted_ = nullptr;
};

// The character that an escape in a string value stands for when the value
// is read as base64: the escaped character itself, or for "\uXXXX" the code
// unit `unit` when it is ASCII and otherwise a byte that base64 refuses.
// `kind` is the character after the backslash.
char Base64CharOfEscape(char kind, int unit);

// The text of a short string value as written between its quotes, when it
// is all ASCII without NUL; none otherwise. For matching keys and words,
// which are ASCII: a value with anything else cannot equal one.
std::optional<std::string> AsciiText(std::string_view escaped);

// The value that `text`, read from a text with lifted strings, stands for:
// the lifted string when it is one of the markers, else the text itself.
// The value refers to `lifted`, which must outlive it.
AnswerString ResolveLifted(std::string text, const std::vector<LiftedString>& lifted);

}  // namespace crv::generator
