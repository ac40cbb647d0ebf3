// The generator's answer read as it arrives. The body comes in pieces; the
// scanner follows the JSON grammar through them, so it knows at the first
// byte that the text cannot be JSON, and when the first value has ended,
// which is all of an answer that is read. On the way it finds the long
// string values that are lifted out of the text (see LiftedJson) and checks
// each as base64, so that once the body is complete only the decoding is left
// to do. It keeps offsets, not bytes: the body itself is held by whoever
// receives it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "codec/base64.h"
#include "generator/answer_string.h"

namespace crv::generator {

class AnswerScanner {
 public:
  // Takes the next piece of the body. False once nothing more is wanted:
  // the first value has ended, or a byte of this piece (or an earlier one)
  // can neither start nor continue a JSON value, or the nesting is deeper
  // than the reader takes. Later pieces are ignored.
  bool Feed(std::string_view piece);

  // Bytes taken so far: every piece fed up to the one that ended the reading.
  uint64_t Taken() const { return taken_; }

  // The answer as a text for the record reader, its long strings lifted:
  // `body` starts with the pieces fed, in order, and what follows them is
  // used only to word a fault. What follows the first value is left out. A
  // string that the body cuts off ends the text there, so that the reader
  // fails on it as on the body without copying the string; after any other
  // fault the rest of `body` is kept for the reader to word its message.
  LiftedJson Lift(std::string_view body) const;

 private:
  enum class State : uint8_t {
    kValue,         // a value must come
    kValueOrClose,  // after "[": a value or "]"
    kKeyOrClose,    // after "{": a key or "}"
    kKey,           // after "," in an object
    kColon,         // after a key
    kCommaOrClose,  // after a value in an array or object
    kString,        // between the quotes of a string
    kEscape,        // after a backslash in a string
    kUnicode,       // inside "\uXXXX"
    kLiteral,       // inside true, false or null
    kNumber,        // inside a number
    kDone,          // the first value has ended
    kFault,         // the text is not JSON
  };
  // Where a number stands; the accepting places are those it may end at.
  enum class NumberPlace : uint8_t {
    kSign,            // after "-"
    kZero,            // a leading "0" (accepting)
    kInteger,         // digits not starting with 0 (accepting)
    kPoint,           // after "."
    kFraction,        // digits after "." (accepting)
    kExponent,        // after "e" or "E"
    kExponentSign,    // after the exponent's sign
    kExponentDigits,  // (accepting)
  };
  struct Lifted {
    uint64_t open;   // the opening quote
    uint64_t close;  // the closing quote
    Base64Verdict base64;
    bool plain;  // holds no escape
  };

  // Each returns the offset in `piece` where scanning goes on.
  size_t StartValue(std::string_view piece, size_t at);
  size_t ScanString(std::string_view piece, size_t at);
  size_t ScanEscape(std::string_view piece, size_t at);
  size_t ScanNumber(std::string_view piece, size_t at);
  void EndString(uint64_t close);
  // A value ended; `end` is where the first one ends, if it was that.
  void EndValue(uint64_t end);
  void Open(char bracket);
  void Close();
  void Fault(uint64_t at);

  State state_ = State::kValue;
  uint64_t taken_ = 0;
  uint64_t piece_start_ = 0;  // the offset of the current piece in the body
  std::string open_;          // "{" and "[" of the containers the scan is in
  // The string being scanned.
  uint64_t string_open_ = 0;
  bool string_is_key_ = false;
  bool string_has_nul_ = false;
  bool string_has_escape_ = false;
  codec::Base64Decoder string_base64_;
  int unit_ = 0;         // of a "\u" escape, so far
  int unit_digits_ = 0;  // of it, so far
  // The literal being scanned and how far.
  std::string_view literal_;
  size_t literal_at_ = 0;
  NumberPlace number_ = NumberPlace::kSign;

  std::vector<Lifted> lifted_;
  uint64_t end_ = 0;  // after the first value (kDone), or of the fault (kFault)
};

// The whole body taken in one piece.
LiftedJson LiftLongStrings(std::string_view body);

}  // namespace crv::generator
