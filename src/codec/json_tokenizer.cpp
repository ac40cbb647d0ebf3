/*
 * Turns JSON text that arrives in pieces cut at any byte into a stream of events, checking the
 * syntax as it goes. Feed is a state machine: inside a token it hands the bytes to the scanner of
 * that token, and between tokens it skips blanks and lets the state decide which byte may come
 * next. What a token needs across pieces is kept in members, and the open brackets in a stack, so
 * the text itself is not stored. A fault or the end of a first value stops the reading for good.
 * Finish must follow the last Feed, since the end of the text can complete a number or reveal a
 * value cut short.
 */
#include "codec/json_tokenizer.h"

#include <algorithm>
#include <cstdio>

#include "base/text.h"
#include "base/utf8.h"
#include "codec/byte_block.h"

namespace crv::codec {
namespace {

// U+FFFD in UTF-8, handed on in place of ill-formed bytes and of surrogates without a partner.
constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// The four white space characters of JSON; others, such as a form feed or a zero byte, are faults
// between tokens.
bool IsBlank(uint8_t c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }

// Bytes that stand in a string as they are: not a quote, a backslash, a
// control character, or the start of a character beyond ASCII.
bool IsPlain(uint8_t c) { return c >= 0x20 && c < 0x80 && c != '"' && c != '\\'; }

// The bytes of a block that are not plain. Read as signed, the bytes beyond
// ASCII are negative: one comparison finds them and the control characters.
ByteMask NotPlain(const uint8_t* at) {
  using SignedBlock = int8_t __attribute__((vector_size(kBlockSize)));
  const ByteBlock block = LoadBlock(at);
  // Must agree with IsPlain, which decides the bytes that fill no whole block. 0x7F is plain in
  // both: as a signed byte it is 127.
  return (reinterpret_cast<const SignedBlock&>(block) < 0x20) | (block == '"') | (block == '\\');
}

// Where the run of plain bytes of `bytes[from, size)` ends; blocks at a
// time, since a long string (a generated file) is almost all of them.
size_t PlainEnd(const uint8_t* bytes, size_t from, size_t size) {
  // Joins four masks to branch once per four blocks. A hit leaves `from` at the start of the
  // group, and the loops below narrow it down to the byte.
  for (; from + 4 * kBlockSize <= size; from += 4 * kBlockSize) {
    const ByteMask any = NotPlain(bytes + from) | NotPlain(bytes + from + kBlockSize) |
                         NotPlain(bytes + from + 2 * kBlockSize) |
                         NotPlain(bytes + from + 3 * kBlockSize);
    if (AnySet(any)) break;
  }
  for (; from + kBlockSize <= size; from += kBlockSize) {
    if (AnySet(NotPlain(bytes + from))) break;
  }
  while (from < size && IsPlain(bytes[from])) ++from;
  // Equals `size` when everything was plain, so callers must check before they look at the byte
  // there.
  return from;
}

size_t BlankEnd(const uint8_t* bytes, size_t from, size_t size) {
  // Most tokens follow each other without any.
  if (from < size && !IsBlank(bytes[from])) return from;
  // Blanks between values can be most of a hostile answer.
  for (; from + kBlockSize <= size; from += kBlockSize) {
    const ByteBlock block = LoadBlock(bytes + from);
    // One byte that is not blank ends the block loop; the byte loop then finds it inside this
    // block.
    if (!AllSet((block == ' ') | (block == '\n') | (block == '\r') | (block == '\t'))) break;
  }
  while (from < size && IsBlank(bytes[from])) ++from;
  return from;
}

// 10 gives "0x0A", which with its terminator fits the buffer.
std::string ByteName(uint8_t c) {
  char name[8];
  std::snprintf(name, sizeof name, "0x%02X", c);
  return name;
}

}  // namespace

// Shows printable ASCII as it is and names every other byte by its value, space included, so that
// a fragment of a longer character does not get into the message.
std::string JsonTokenizer::Unexpected(char c) {
  const auto byte = static_cast<uint8_t>(c);
  if (byte > 0x20 && byte < 0x7F) return std::string("unexpected character '") + c + "'";
  return "unexpected byte " + ByteName(byte);
}

// `offset` counts from the start of the whole text, not of the piece. Scanners that fail return
// their position unmoved; it is the state set here that ends the loop in Feed.
void JsonTokenizer::Fault(uint64_t offset, std::string cause) {
  error_ = "invalid JSON at offset " + std::to_string(offset) + ": " + std::move(cause);
  state_ = State::kFault;
}

bool JsonTokenizer::Feed(std::string_view piece) {
  const auto reading = [this] { return state_ != State::kDone && state_ != State::kFault; };
  if (!reading()) return false;
  const auto* bytes = reinterpret_cast<const uint8_t*>(piece.data());
  size_t i = 0;
  while (i < piece.size() && reading()) {
    // Tokens under way come before the skipping of blanks, because a blank inside a string is text
    // and one after a number ends it.
    switch (state_) {
      case State::kString:
        i = ScanString(piece, i);
        continue;
      case State::kEscape:
      case State::kUnicode:
        i = ScanEscape(piece, i);
        continue;
      case State::kNumber:
        i = ScanNumber(piece, i);
        continue;
      case State::kLiteral:
        i = ScanLiteral(piece, i);
        continue;
      case State::kByteOrderMark:
        i = ScanByteOrderMark(piece, i);
        continue;
      default:
        break;
    }
    i = BlankEnd(bytes, i, piece.size());
    if (i == piece.size()) break;
    const uint64_t offset = piece_start_ + i;
    // kStart lasts through leading blanks, which lets Finish tell a text without any value from
    // one cut short. A byte-order mark is looked for at offset 0 only; after a blank, its first
    // byte is an unexpected byte like any other.
    if (state_ == State::kStart) {
      if (offset == 0 && bytes[i] == 0xEF) {
        state_ = State::kByteOrderMark;
        literal_at_ = 1;
        ++i;
        continue;
      }
      state_ = State::kValue;
    }
    const char c = piece[i];
    // Cases that took a byte or failed use continue; those that leave by break have met a closing
    // bracket, which is handled below the switch.
    switch (state_) {
      case State::kValue:
        i = StartValue(piece, i);
        continue;
      case State::kValueOrClose:
        // Only right after '[' may the array close here. After a comma the state is kValue, so
        // [1,] fails at the bracket.
        if (c != ']') {
          i = StartValue(piece, i);
          continue;
        }
        break;
      case State::kKeyOrClose:
      case State::kKey:
        if (c == '"') {
          string_is_key_ = true;
          events_.BeginString(true);
          state_ = State::kString;
          ++i;
          continue;
        }
        // kKeyOrClose follows '{' and kKey follows a comma, so {} passes while {"a":1,} fails at
        // the brace.
        if (c != '}' || state_ == State::kKey) {
          Fault(offset, Unexpected(c));
          continue;
        }
        break;
      case State::kColon:
        if (c == ':') {
          state_ = State::kValue;
          ++i;
        } else {
          Fault(offset, Unexpected(c));
        }
        continue;
      case State::kCommaOrClose:
        if (c == ',') {
          // `open_` is not empty in this state, since EndValue enters it only while a bracket is
          // open.
          state_ = open_.back() == '{' ? State::kKey : State::kValue;
          ++i;
          continue;
        }
        // The bracket must pair with the innermost open one: [1} fails at the brace.
        if (c != (open_.back() == '{' ? '}' : ']')) {
          Fault(offset, Unexpected(c));
          continue;
        }
        break;
      default:  // kAfter
        Fault(offset, Unexpected(c));
        continue;
    }
    // A closing bracket.
    const bool object = open_.back() == '{';
    // Popped before EndValue, which takes an empty stack to mean that the outermost value has
    // ended.
    open_.pop_back();
    if (object) {
      events_.EndObject();
    } else {
      events_.EndArray();
    }
    EndValue();
    ++i;
  }
  // Done after the loop, because the scanners add their index in the piece to the old start to get
  // offsets.
  piece_start_ += piece.size();
  return reading();
}

// Either way the text is refused: a complete mark gets a message of its own, anything else is
// reported as an unexpected first byte. `literal_at_` counts the matched bytes, so the mark may be
// split between pieces.
size_t JsonTokenizer::ScanByteOrderMark(std::string_view piece, size_t at) {
  static constexpr std::string_view kMark = "\xEF\xBB\xBF";
  if (piece[at] != kMark[literal_at_]) {
    Fault(0, Unexpected(kMark[0]));
    return at;
  }
  if (++literal_at_ == kMark.size()) {
    error_ = "invalid JSON: text begins with a UTF-8 byte-order mark";
    state_ = State::kFault;
  }
  return at + 1;
}

// Judges a value by its first byte and sets up the state that reads the rest. Literals and numbers
// count that byte as read here, so their scanners start with the second.
size_t JsonTokenizer::StartValue(std::string_view piece, size_t at) {
  const char c = piece[at];
  const uint64_t offset = piece_start_ + at;
  switch (c) {
    case '{':
    case '[':
      Open(c);
      return at + 1;
    case '"':
      string_is_key_ = false;
      events_.BeginString(false);
      state_ = State::kString;
      return at + 1;
    case 't':
    case 'f':
    case 'n':
      literal_ = c == 't' ? "true" : c == 'f' ? "false" : "null";
      literal_at_ = 1;
      state_ = State::kLiteral;
      return at + 1;
    default:
      break;
  }
  if (c != '-' && (c < '0' || c > '9')) {
    Fault(offset, Unexpected(c));
    return at;
  }
  // A sign still needs a digit, and a leading zero takes no further digit.
  number_ = c == '-' ? NumberPlace::kSign : c == '0' ? NumberPlace::kZero : NumberPlace::kInteger;
  number_negative_ = c == '-';
  number_fits_ = true;
  number_magnitude_ = c == '-' ? 0 : static_cast<uint64_t>(c - '0');
  number_text_.assign(1, c);
  state_ = State::kNumber;
  return at + 1;
}

void JsonTokenizer::Open(char bracket) {
  // Checked before the push and the event, so the handler is not told of a bracket that is
  // refused.
  if (open_.size() >= kMaxJsonDepth) {
    error_ = "invalid JSON: nested too deeply";
    state_ = State::kFault;
    return;
  }
  open_.push_back(bracket);
  if (bracket == '{') {
    events_.BeginObject();
    state_ = State::kKeyOrClose;
  } else {
    events_.BeginArray();
    state_ = State::kValueOrClose;
  }
}

// Every value ends here, whether scalar or bracketed. Inside a bracket a comma or a close must
// follow; outside, a document allows only blanks after it, while a first value is done.
void JsonTokenizer::EndValue() {
  if (!open_.empty()) {
    state_ = State::kCommaOrClose;
  } else {
    state_ = ending_ == JsonEnding::kDocument ? State::kAfter : State::kDone;
  }
}

// A high surrogate is held until what follows it is known. Call this before handing on anything
// but its low half, so that the replacement comes ahead of the later text.
void JsonTokenizer::FlushHighSurrogate() {
  if (!high_surrogate_) return;
  high_surrogate_.reset();
  events_.StringPiece(kReplacement);
}

void JsonTokenizer::EmitCodeUnit(uint32_t unit) {
  if (unit >= 0xD800 && unit <= 0xDBFF) {
    FlushHighSurrogate();
    high_surrogate_ = unit;
    return;
  }
  std::string text;
  if (unit >= 0xDC00 && unit <= 0xDFFF) {
    if (!high_surrogate_) {
      events_.StringPiece(kReplacement);
      return;
    }
    base::AppendUtf8(text, 0x10000 + ((*high_surrogate_ - 0xD800) << 10) + (unit - 0xDC00));
    high_surrogate_.reset();
  } else {
    FlushHighSurrogate();
    base::AppendUtf8(text, unit);
  }
  events_.StringPiece(text);
}

// Completes a character that the previous piece cut. With E2 82 held and AC next, the three bytes
// decode together and the result is `at` + 1. If a quote came next instead, the held bytes become
// one replacement and the quote is left for ScanString.
size_t JsonTokenizer::FinishPendingUtf8(std::string_view piece, size_t at) {
  const size_t held = pending_utf8_.size();
  // A UTF-8 character has at most four bytes. A sequence still truncated has therefore used up the
  // piece, which is why the whole piece is reported as read below.
  const size_t take = std::min(4 - held, piece.size() - at);
  std::string joined = pending_utf8_;
  joined.append(piece.substr(at, take));
  const base::Utf8Char decoded = base::DecodeUtf8(joined);
  if (decoded.status == base::Utf8Status::kTruncated) {
    pending_utf8_ = std::move(joined);
    return piece.size();
  }
  pending_utf8_.clear();
  FlushHighSurrogate();
  if (decoded.status == base::Utf8Status::kValid) {
    events_.StringPiece(std::string_view(joined).substr(0, decoded.length));
  } else {
    events_.StringPiece(kReplacement);
  }
  // The held bytes were the start of a character that could still become
  // well-formed, so the sequence covers them all.
  return at + (decoded.length > held ? decoded.length - held : 0);
}

size_t JsonTokenizer::ScanString(std::string_view piece, size_t at) {
  if (!pending_utf8_.empty()) {
    at = FinishPendingUtf8(piece, at);
    if (at == piece.size()) return at;
  }
  const auto* bytes = reinterpret_cast<const uint8_t*>(piece.data());
  const size_t size = piece.size();
  size_t run = at;  // the start of the text not handed on yet
  // Hands on a view into the piece, without a copy. Well-formed characters beyond ASCII stay in
  // the run, so text without escapes or ill-formed bytes goes out as one view per piece.
  const auto hand_on = [&](size_t end) {
    if (end == run) return;
    FlushHighSurrogate();
    events_.StringPiece(piece.substr(run, end - run));
  };
  size_t i = at;
  for (;;) {
    i = PlainEnd(bytes, i, size);
    if (i == size || bytes[i] < 0x80) break;
    const base::Utf8Char decoded = base::DecodeUtf8(piece.substr(i));
    if (decoded.status == base::Utf8Status::kValid) {
      i += decoded.length;
      continue;
    }
    hand_on(i);
    if (decoded.status == base::Utf8Status::kTruncated) {
      // The start of a character at the end of the piece is not yet an error; the next piece
      // decides.
      pending_utf8_.assign(piece.substr(i));
      return size;
    }
    // Needed even after hand_on, which does nothing, and so flushes nothing, when the run is
    // empty.
    FlushHighSurrogate();
    events_.StringPiece(kReplacement);
    i += decoded.length;
    run = i;
  }
  hand_on(i);
  if (i == size) return i;
  switch (bytes[i]) {
    case '"':
      FlushHighSurrogate();
      EndString();
      return i + 1;
    case '\\':
      // A held high surrogate stays held, as the escape that follows may be its low half.
      state_ = State::kEscape;
      return i + 1;
    default:
      Fault(piece_start_ + i, "control character " + ByteName(bytes[i]) + " in a string");
      return i;
  }
}

// Takes one byte per call, with the state and the digit count kept in members, so an escape may be
// cut anywhere.
size_t JsonTokenizer::ScanEscape(std::string_view piece, size_t at) {
  const char c = piece[at];
  if (state_ == State::kUnicode) {
    const int digit = base::HexValue(c);
    if (digit < 0) {
      Fault(piece_start_ + at, "invalid \\u escape");
      return at;
    }
    unit_ = unit_ * 16 + static_cast<uint32_t>(digit);
    if (++unit_digits_ == 4) {
      state_ = State::kString;
      EmitCodeUnit(unit_);
    }
    return at + 1;
  }
  char plain = 0;
  switch (c) {
    case '"':
    case '\\':
    case '/':
      plain = c;
      break;
    case 'b':
      plain = '\b';
      break;
    case 'f':
      plain = '\f';
      break;
    case 'n':
      plain = '\n';
      break;
    case 'r':
      plain = '\r';
      break;
    case 't':
      plain = '\t';
      break;
    case 'u':
      unit_ = 0;
      unit_digits_ = 0;
      state_ = State::kUnicode;
      return at + 1;
    default:
      Fault(piece_start_ + at, "invalid escape");
      return at;
  }
  FlushHighSurrogate();
  events_.StringPiece(std::string_view(&plain, 1));
  state_ = State::kString;
  return at + 1;
}

// The flag set at the opening quote decides whether a colon must follow or a value has ended.
void JsonTokenizer::EndString() {
  events_.EndString();
  if (string_is_key_) {
    string_is_key_ = false;
    state_ = State::kColon;
  } else {
    EndValue();
  }
}

size_t JsonTokenizer::ScanLiteral(std::string_view piece, size_t at) {
  for (; at < piece.size(); ++at) {
    // `literal_at_` keeps its place between pieces: "tru" and then "e" still gives true. The event
    // is sent at the last letter, without a look at the byte after it.
    if (piece[at] != literal_[literal_at_]) {
      Fault(piece_start_ + at, "invalid literal");
      return at;
    }
    if (++literal_at_ == literal_.size()) {
      if (literal_[0] == 'n') {
        events_.Null();
      } else {
        events_.Bool(literal_[0] == 't');
      }
      EndValue();
      return at + 1;
    }
  }
  return at;
}

// A number has no closing mark, so it ends at the first byte that cannot continue it. That byte is
// not taken: in 12, the comma goes back to Feed. In 01 the number ends after the zero, and the 1
// then fails as a byte that may not follow a value.
size_t JsonTokenizer::ScanNumber(std::string_view piece, size_t at) {
  for (; at < piece.size(); ++at) {
    const char c = piece[at];
    const bool digit = c >= '0' && c <= '9';
    const bool exponent = c == 'e' || c == 'E';
    bool taken = true;
    bool ended = false;
    switch (number_) {
      case NumberPlace::kSign:
        taken = digit;
        number_ = c == '0' ? NumberPlace::kZero : NumberPlace::kInteger;
        break;
      case NumberPlace::kZero:
      case NumberPlace::kInteger:
        if (c == '.') {
          number_ = NumberPlace::kPoint;
        } else if (exponent) {
          number_ = NumberPlace::kExponent;
        } else if (!digit || number_ == NumberPlace::kZero) {
          ended = true;
        }
        break;
      case NumberPlace::kPoint:
        // A point needs a digit after it, so 1. followed by anything else is an invalid number.
        taken = digit;
        number_ = NumberPlace::kFraction;
        break;
      case NumberPlace::kFraction:
        if (exponent) {
          number_ = NumberPlace::kExponent;
        } else if (!digit) {
          ended = true;
        }
        break;
      case NumberPlace::kExponent:
        if (c == '+' || c == '-') {
          number_ = NumberPlace::kExponentSign;
        } else if (digit) {
          number_ = NumberPlace::kExponentDigits;
        } else {
          taken = false;
        }
        break;
      case NumberPlace::kExponentSign:
        taken = digit;
        number_ = NumberPlace::kExponentDigits;
        break;
      case NumberPlace::kExponentDigits:
        ended = !digit;
        break;
    }
    if (ended) {
      EndNumber();
      return at;
    }
    if (!taken) {
      Fault(piece_start_ + at, "invalid number");
      return at;
    }
    // Keeps up to one character more than the limit; that extra one tells EndNumber that the text
    // is too long to pass on.
    if (number_text_.size() <= JsonNumber::kTextLimit) number_text_.push_back(c);
    // Tests the place already updated above, so the first digit after a sign counts while those of
    // a fraction or an exponent do not.
    if (digit && number_ == NumberPlace::kInteger && number_fits_) {
      const auto value = static_cast<uint64_t>(c - '0');
      // Tests before multiplying, so nothing wraps: after 1844674407370955161 a 5 still fits,
      // giving UINT64_MAX, and a 6 does not.
      if (number_magnitude_ > (UINT64_MAX - value) / 10) {
        number_fits_ = false;
      } else {
        number_magnitude_ = number_magnitude_ * 10 + value;
      }
    }
  }
  return at;
}

void JsonTokenizer::EndNumber() {
  JsonNumber number;
  // Decided by spelling, not value: 1.0 and 1e2 get no int64.
  const bool integer = number_ == NumberPlace::kZero || number_ == NumberPlace::kInteger;
  if (integer && number_fits_) {
    if (!number_negative_ && number_magnitude_ <= uint64_t{INT64_MAX}) {
      number.int64 = static_cast<int64_t>(number_magnitude_);
    } else if (number_negative_ && number_magnitude_ <= uint64_t{1} << 63) {
      number.int64 = static_cast<int64_t>(0 - number_magnitude_);
    }
  }
  if (number_text_.size() <= JsonNumber::kTextLimit) number.text = number_text_;
  events_.Number(number);
  EndValue();
}

Result<void> JsonTokenizer::Finish() {
  const bool answer = ending_ == JsonEnding::kFirstValue;
  switch (state_) {
    case State::kDone:
    case State::kAfter:
      return {};
    case State::kFault:
      return Fail(error_);
    case State::kStart:
      return Fail(answer ? "EOF" : "unexpected end of JSON input");
    case State::kByteOrderMark:
      Fault(0, Unexpected('\xEF'));
      return Fail(error_);
    // The end of the text ends a number too: a bare 42 is reported only now. One that stops at a
    // sign, a point or an exponent without digits is cut short, and so is a whole number inside an
    // open bracket, though its event is still sent.
    case State::kNumber:
      if (number_ == NumberPlace::kZero || number_ == NumberPlace::kInteger ||
          number_ == NumberPlace::kFraction || number_ == NumberPlace::kExponentDigits) {
        EndNumber();
        if (open_.empty()) return {};
      }
      break;
    default:
      break;
  }
  return Fail(answer ? "unexpected EOF" : "unexpected end of JSON input");
}

}  // namespace crv::codec
