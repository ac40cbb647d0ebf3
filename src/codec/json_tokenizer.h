// The program's one JSON grammar: a tokenizer that takes a text in pieces
// cut anywhere and tells what it holds as a stream of events, the same
// events wherever the pieces are cut. A whole text is one piece. Strings,
// keys included, are handed on in pieces of their decoded text, so that a
// long one never has to be held; a number is handed on with what a reader
// may take of it (an integer that fits in 64 bits), whatever its size.
//
// What it reads beyond the grammar of RFC 8259, for texts that others wrote:
//   - ill-formed UTF-8 inside a string reads as U+FFFD (a sequence counts as
//     its longest start that could have become well-formed, see base/utf8.h),
//     and so does an escaped surrogate without its partner;
//   - outside strings only the grammar's own bytes stand;
//   - nesting deeper than kMaxJsonDepth arrays and objects is refused;
//   - a text that starts with a UTF-8 byte-order mark is refused.
// Two endings: a stored file is one value with nothing but white space
// around it; a service answer is its first value, and whatever follows it
// is not read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace crv::codec {

// No record of ours comes near this depth; it bounds what a hostile text can
// make a reader keep.
inline constexpr size_t kMaxJsonDepth = 10000;

enum class JsonEnding {
  kDocument,    // one value, only white space after it
  kFirstValue,  // the first value; what follows is not read
};

// What a reader may take of a number.
struct JsonNumber {
  // The value, when the number is written as an integer (no fraction, no
  // exponent) that fits in a signed 64-bit integer.
  std::optional<int64_t> int64;
  // The number as written, when it is at most kTextLimit characters long;
  // empty otherwise.
  std::string_view text;
  static constexpr size_t kTextLimit = 64;
};

// Where the events go. Strings come as BeginString, any number of
// StringPiece (whose texts joined are the string's text, well-formed UTF-8,
// a piece possibly ending inside a character) and EndString. A key is a
// string with `key` set, in an object before its value.
class JsonEvents {
 public:
  virtual ~JsonEvents() = default;
  virtual void BeginObject() = 0;
  virtual void EndObject() = 0;
  virtual void BeginArray() = 0;
  virtual void EndArray() = 0;
  virtual void BeginString(bool key) = 0;
  virtual void StringPiece(std::string_view text) = 0;
  virtual void EndString() = 0;
  virtual void Number(const JsonNumber& number) = 0;
  virtual void Bool(bool value) = 0;
  virtual void Null() = 0;
};

class JsonTokenizer {
 public:
  // `events` must outlive the tokenizer.
  JsonTokenizer(JsonEvents& events, JsonEnding ending) : events_(events), ending_(ending) {}

  // Takes the next piece. False once nothing more is taken: the text is not
  // JSON (at this piece or an earlier one), or it is an answer whose first
  // value has ended. Later pieces are ignored.
  bool Feed(std::string_view piece);

  // Ends the text. Errors, the same for any cut:
  //   - an empty text (or only white space): "EOF" for an answer, "unexpected
  //     end of JSON input" for a stored file;
  //   - a text that ends inside its value: "unexpected EOF" for an answer,
  //     "unexpected end of JSON input" for a stored file;
  //   - "invalid JSON: text begins with a UTF-8 byte-order mark";
  //   - "invalid JSON: nested too deeply";
  //   - any other fault: "invalid JSON at offset N: <cause>", N counting the
  //     bytes before the one at fault.
  Result<void> Finish();

  // Whether the first value has ended (nothing is wrong then, whatever comes).
  bool Done() const { return state_ == State::kDone; }

 private:
  enum class State : uint8_t {
    kStart,          // before the first value, at offset 0
    kByteOrderMark,  // inside what may be a byte-order mark
    kValue,          // a value must come
    kValueOrClose,   // after "[": a value or "]"
    kKeyOrClose,     // after "{": a key or "}"
    kKey,            // after "," in an object
    kColon,          // after a key
    kCommaOrClose,   // after a value in an array or object
    kString,         // between the quotes of a string
    kEscape,         // after a backslash
    kUnicode,        // inside "\uXXXX"
    kLiteral,        // inside true, false or null
    kNumber,         // inside a number
    kAfter,          // a stored file's value has ended: only white space
    kDone,           // an answer's first value has ended
    kFault,          // the text is not JSON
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

  // Each takes bytes of `piece` from `at` and returns where scanning goes on.
  size_t StartValue(std::string_view piece, size_t at);
  size_t ScanString(std::string_view piece, size_t at);
  size_t ScanEscape(std::string_view piece, size_t at);
  size_t ScanNumber(std::string_view piece, size_t at);
  size_t ScanLiteral(std::string_view piece, size_t at);
  size_t ScanByteOrderMark(std::string_view piece, size_t at);
  // Completes a character whose first bytes ended the last piece.
  size_t FinishPendingUtf8(std::string_view piece, size_t at);
  void EmitCodeUnit(uint32_t unit);
  void FlushHighSurrogate();
  void EndString();
  void EndNumber();
  void EndValue();
  void Open(char bracket);
  void Fault(uint64_t offset, std::string cause);
  static std::string Unexpected(char c);

  JsonEvents& events_;
  JsonEnding ending_;
  State state_ = State::kStart;
  uint64_t piece_start_ = 0;  // the offset of the current piece in the text
  std::string open_;          // "{" and "[" of the containers the scan is in

  bool string_is_key_ = false;
  std::string pending_utf8_;  // the start of a character cut by the piece's end
  uint32_t unit_ = 0;         // of a "\u" escape, so far
  int unit_digits_ = 0;
  std::optional<uint32_t> high_surrogate_;  // an escaped one, waiting for its partner

  std::string_view literal_;
  size_t literal_at_ = 0;  // also how much of a byte-order mark was read

  NumberPlace number_ = NumberPlace::kSign;
  bool number_negative_ = false;
  bool number_fits_ = true;  // its integer part fits a 64-bit magnitude so far
  uint64_t number_magnitude_ = 0;
  std::string number_text_;  // up to JsonNumber::kTextLimit + 1 characters

  std::string error_;
};

}  // namespace crv::codec
