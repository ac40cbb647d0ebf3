// A content of a generator answer. A `generate` answer carries the produced
// file as one base64 string that can be far larger than everything else in
// it, so what is kept of a content depends on what the answer's meaning
// needs of it: its text, only its base64 verdict because it was decoded into
// the output while it arrived, or nothing at all.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "base/result.h"
#include "generator/generated_output.h"

namespace crv::generator {

// What became of a content decoded into the output while it arrived.
struct DecodedContent {
  // Whether the output holds its bytes now: a later content may have taken
  // its place.
  bool in_output = true;
  bool output_failed = false;  // the output refused some of its bytes
  // The verdict of the base64 check made on the way.
  bool well_formed = false;
  uint64_t offset = 0;  // of the fault, when there is one
};

class AnswerString {
 public:
  // Nothing kept: the answer's meaning never looks at it.
  AnswerString() = default;
  static AnswerString FromText(std::string text);
  static AnswerString FromDecoded(std::shared_ptr<const DecodedContent> decoded);

  // Whether the content's text is at hand: not for one decoded while it
  // arrived, or dropped.
  bool HasText() const { return has_text_; }
  // The content's text ("" when it is not at hand).
  const std::string& Text() const { return text_; }
  // Appends to the text of a content made FromText.
  void Append(std::string_view piece) { text_.append(piece); }

  // Whether the content was decoded into the output while it arrived and
  // the output holds its bytes now, and whether the output refused some.
  bool InOutput() const;
  bool OutputFailed() const;

  // Checks that the content is standard base64 (line breaks skipped) to its
  // end. Fails with "malformed base64 at offset N", N counting the
  // content's characters up to the fault (its length when the last group is
  // unfinished). A verdict found while the answer arrived is taken as it is.
  Result<void> CheckBase64() const;

  // Decodes the content's text as standard base64 into `out` piece by
  // piece. Malformed text ends the output early, so a caller that must not
  // write part of it checks first. Fails only when `out` fails.
  Result<void> WriteBase64Decoded(GeneratedOutput& out) const;

 private:
  std::string text_;
  bool has_text_ = false;
  std::shared_ptr<const DecodedContent> decoded_;
};

}  // namespace crv::generator
