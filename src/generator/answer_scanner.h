// The generator's answer read as it arrives. The body comes in pieces; the
// scanner follows the JSON grammar through them, so it knows at the first
// byte that the text cannot be JSON, and when the first value has ended,
// which is all of an answer that is read. It keeps none of the body: on the
// way it builds a small text for the record reader (the skeleton) of only
// what the answer's meaning needs, and decides for each long string what to
// keep of it.
//
// The skeleton holds the answer's "results" members (keys matched as the
// record reader matches them, ignoring letter case) with the "type" and
// "content" members of their results, and nothing else: blanks, members the
// reader skips, and the insides of values the reader refuses by their kind
// alone are judged (they must be JSON) and dropped. A member that a later
// one replaces is dropped once the later one starts, and once a value makes
// the read fail nothing more is added. Of a results list, the first result
// is kept, and the later ones only when the first one's type is "error"
// (their contents are then shown); otherwise a later result is kept only if
// it makes the read fail. So the record reader, reading the skeleton, gives
// what it gives for the whole answer, for every result the answer's meaning
// looks at.
//
// String values of 4096 characters or more, and those holding an escaped
// NUL, are lifted out of the skeleton (see LiftedJson), and each is given
// its use once it is that long:
//   - the content of the first result, after a type "base64" in it, is
//     decoded straight into the output as it arrives, checked as it goes;
//     its text is not kept;
//   - any other content that may be shown or decoded (the first result's,
//     or a later one's after a first type "error") keeps its text;
//   - anything else (types, keys, members the reader skips) is dropped.
// A type that comes after a decoded content in the same result and makes it
// "error" leaves that content without text: such an answer, which no server
// sends, reads as an unexpected output.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "codec/base64.h"
#include "generator/answer_string.h"
#include "generator/generated_output.h"

namespace crv::generator {

class AnswerScanner {
 public:
  // Decodes the first result's base64 content into `output` while it
  // arrives (see above); with none, that content is only checked. The
  // output must outlive the scanner.
  explicit AnswerScanner(GeneratedOutput* output = nullptr) : output_(output) {}

  // Takes the next piece of the body. False once nothing more is wanted:
  // the first value has ended, or a byte of this piece (or an earlier one)
  // can neither start nor continue a JSON value, or the nesting is deeper
  // than the reader takes, or a number is too large for the reader. Later
  // pieces are ignored.
  bool Feed(std::string_view piece);

  // Bytes taken so far: every piece fed up to the one that ended the reading.
  uint64_t Taken() const { return taken_; }

  // Where the body turned out not to be a JSON value the reader takes, if
  // it did.
  std::optional<uint64_t> Fault() const;

  // The skeleton of what was fed, for the record reader, and the lifted
  // strings its markers stand for. A body that ends inside its first value
  // gives a skeleton that ends there too, so that the reader fails on it as
  // on the body. Call once, when feeding is over.
  LiftedJson TakeSkeleton();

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
  // What a value is to the record reader, by where it stands.
  enum class Slot : uint8_t {
    kTop,      // the first value: an object or null
    kResults,  // of a "results" member: a list or null
    kResult,   // an element of such a list: an object or null
    kType,     // of a result's "type": a string or null
    kContent,  // of a result's "content": a string or null
    kNone,     // skipped by the reader
  };
  // The word a result's type holds, as far as the answer's meaning goes.
  enum class TypeWord : uint8_t { kNone, kBase64, kError, kOther };
  // What becomes of the characters of the string being scanned.
  enum class StringUse : uint8_t {
    kSkip,    // nothing: only its grammar counts
    kKey,     // kept until long, to be matched
    kType,    // kept until long, then dropped
    kKeep,    // kept whole
    kDecode,  // kept until long, and decoded on the side; once long, decoded
              // into the output instead
  };
  // A member in the skeleton, its leading comma included: [start, end).
  struct Span {
    size_t start = 0;
    size_t end = 0;
    bool set = false;
  };
  // A container the record reader looks into: the answer's object, a
  // results list, or a result. Those it does not look into are only
  // counted in `open_`.
  struct Frame {
    Slot slot;           // kTop, kResults or kResult
    bool shown = true;   // its brackets are in the skeleton
    bool any = false;    // something of it is, so the next item needs a comma
    size_t open_at = 0;  // of its opening bracket in the skeleton
    // A results list: its next element, and whether its later results
    // are kept whole (its first result's type was "error").
    uint64_t next_index = 0;
    bool keep_all = false;
    // A result: its index, and whether only a failing member shows it.
    uint64_t index = 0;
    bool quiet = false;
    TypeWord type = TypeWord::kNone;  // its last type that was not null
    // The members that a later one of the same key replaces, and the
    // strings lifted for them.
    Span type_span;
    Span content_span;
    std::optional<size_t> type_lifted;
    std::optional<size_t> content_lifted;
    // The answer's object: its results member, and the first string lifted
    // for it.
    Span results_span;
    size_t results_lifted_from = 0;
  };

  // Each returns the offset in `piece` where scanning goes on.
  size_t StartValue(std::string_view piece, size_t at);
  size_t ScanString(std::string_view piece, size_t at);
  size_t ScanEscape(std::string_view piece, size_t at);
  size_t ScanNumber(std::string_view piece, size_t at);
  size_t SkipBlanks(std::string_view piece, size_t at) const;

  // A string starts; `quiet`: it stands in a result shown only if it fails.
  void StartString(bool quiet);
  // Characters of the string as written, and those it stands for as base64.
  void Written(std::string_view chars);
  void Base64Chars(std::string_view chars);
  void StringGrewLong();
  void FlushDecoded();
  void EndString(uint64_t close);
  // A key ended; `matched_here`: it is a key of a container the reader
  // looks into, and its text was kept.
  void EndKey(bool matched_here);
  void NumberDigit(char c, bool in_fraction);
  bool NumberOverflows() const;
  // A number ended, where it may end when `accepting`. False when it is too
  // large for the reader (the scan is then refused).
  bool EndNumber(bool accepting);
  // A value ended; `end` is where the first one ends, if it was that.
  void EndValue(uint64_t end);
  void Close();
  void Refuse(uint64_t at);

  // The slot of the value about to start.
  Slot NextSlot() const;
  // Puts the comma and key of the member (or the comma of the element) of
  // `slot` into the skeleton ahead of its value, and returns where they
  // start.
  size_t ShowMember(Slot slot);
  // Shows the quiet result being scanned, for a member that fails the read.
  void ShowQuietResult();
  // A value of a kind the reader refuses in `slot`: shown as it comes, and
  // the read is known to fail from here.
  void ShowFailing(Slot slot);
  void Emit(std::string_view text) { skeleton_.append(text); }
  // Takes the member at `span` out of the skeleton of `frame`, the
  // innermost, moving `other` (a member of it that may follow) along.
  void Erase(Span& span, Frame& frame, Span* other);
  void DropLifted(size_t index);

  GeneratedOutput* output_;

  State state_ = State::kValue;
  uint64_t taken_ = 0;
  uint64_t piece_start_ = 0;   // the offset of the current piece in the body
  std::string open_;           // "{" and "[" of the containers the scan is in
  std::vector<Frame> frames_;  // those of them the reader looks into
  // The container just past the frames whose brackets alone are shown (a
  // value of the wrong kind), by its depth in `open_`; 0 when none.
  size_t shown_opaque_depth_ = 0;
  // The member whose key was just read in the innermost frame.
  Slot member_slot_ = Slot::kNone;
  bool failing_ = false;  // a value in the skeleton makes the read fail

  // The string being scanned.
  uint64_t string_open_ = 0;
  bool string_is_key_ = false;
  bool string_has_nul_ = false;
  bool string_has_escape_ = false;
  bool string_long_ = false;
  bool string_shown_ = false;  // its quotes are in the skeleton
  Slot string_slot_ = Slot::kNone;
  StringUse string_use_ = StringUse::kSkip;
  bool string_checked_ = false;  // read as base64 on the way
  uint64_t string_size_ = 0;     // characters as written
  std::string string_text_;      // as written, while kept
  std::string decoded_;          // its bytes as base64, while decoded
  bool output_failed_ = false;
  codec::Base64Decoder string_base64_;
  int unit_ = 0;         // of a "\u" escape, so far
  int unit_digits_ = 0;  // of it, so far

  // The literal being scanned and how far, and whether it is shown.
  std::string_view literal_;
  size_t literal_at_ = 0;
  bool literal_shown_ = false;

  // The number being scanned, with what tells whether it is too large for
  // the reader: where its first significant digit stands, its first
  // significant digits, and its exponent.
  NumberPlace number_ = NumberPlace::kSign;
  uint64_t number_open_ = 0;
  bool number_shown_ = false;
  bool number_negative_exponent_ = false;
  int64_t number_exponent_ = 0;
  int64_t number_integer_digits_ = 0;  // from the first significant one
  int64_t number_fraction_zeros_ = 0;  // before it, when it is in the fraction
  bool number_significant_ = false;
  std::string number_digits_;

  std::string skeleton_;
  std::vector<LiftedString> lifted_;
  std::optional<size_t> in_output_;  // the lifted string the output holds
  uint64_t end_ = 0;                 // after the first value (kDone), or of the fault (kFault)
};

}  // namespace crv::generator
