#include "generator/answer_scanner.h"

#include <algorithm>
#include <cstring>

#include "base/text.h"
#include "codec/byte_block.h"
#include "codec/json_reader.h"

namespace crv::generator {
namespace {

// String values at least this long (as written) are left in the body.
constexpr uint64_t kLongLiteral = 4096;

// How many bytes at the start of `text` may stand in a string as they are:
// not a quote, a backslash or a control character. A block at a time, since
// a long value is almost all such bytes.
size_t PlainRun(const char* text, size_t size) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(text);
  size_t i = 0;
  for (; i + codec::kBlockSize <= size; i += codec::kBlockSize) {
    const codec::ByteBlock block = codec::LoadBlock(bytes + i);
    if (codec::AnySet((block == '"') | (block == '\\') | (block < 0x20))) break;
  }
  for (; i < size; ++i) {
    const uint8_t c = bytes[i];
    if (c == '"' || c == '\\' || c < 0x20) break;
  }
  return i;
}

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

}  // namespace

bool AnswerScanner::Feed(std::string_view piece) {
  const auto reading = [this] { return state_ != State::kDone && state_ != State::kFault; };
  if (!reading()) return false;
  piece_start_ = taken_;
  taken_ += piece.size();
  size_t i = 0;
  while (i < piece.size() && reading()) {
    const char c = piece[i];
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
        if (c != literal_[literal_at_]) {
          Fault(piece_start_ + i);
          continue;
        }
        ++i;
        if (++literal_at_ == literal_.size()) EndValue(piece_start_ + i);
        continue;
      default:
        break;
    }
    if (IsBlank(c)) {
      ++i;
      continue;
    }
    const uint64_t at = piece_start_ + i;
    switch (state_) {
      case State::kValue:
        i = StartValue(piece, i);
        break;
      case State::kValueOrClose:
        if (c == ']') {
          Close();
          EndValue(at + 1);
          ++i;
        } else {
          i = StartValue(piece, i);
        }
        break;
      case State::kKeyOrClose:
      case State::kKey:
        if (c == '}' && state_ == State::kKeyOrClose) {
          Close();
          EndValue(at + 1);
          ++i;
        } else if (c == '"') {
          string_is_key_ = true;
          i = StartValue(piece, i);
        } else {
          Fault(at);
        }
        break;
      case State::kColon:
        if (c == ':') {
          state_ = State::kValue;
          ++i;
        } else {
          Fault(at);
        }
        break;
      case State::kCommaOrClose: {
        const bool in_object = open_.back() == '{';
        if (c == ',') {
          state_ = in_object ? State::kKey : State::kValue;
          ++i;
        } else if (c == (in_object ? '}' : ']')) {
          Close();
          EndValue(at + 1);
          ++i;
        } else {
          Fault(at);
        }
        break;
      }
      default:
        break;
    }
  }
  return reading();
}

size_t AnswerScanner::StartValue(std::string_view piece, size_t at) {
  const char c = piece[at];
  switch (c) {
    case '{':
    case '[':
      if (open_.size() >= codec::kMaxJsonDepth) {
        Fault(piece_start_ + at);
        return at;
      }
      open_.push_back(c);
      state_ = c == '{' ? State::kKeyOrClose : State::kValueOrClose;
      return at + 1;
    case '"':
      string_open_ = piece_start_ + at;
      string_has_nul_ = false;
      string_has_escape_ = false;
      string_base64_ = codec::Base64Decoder();
      state_ = State::kString;
      return at + 1;
    case '-':
    case '0':
    case '1':
    case '2':
    case '3':
    case '4':
    case '5':
    case '6':
    case '7':
    case '8':
    case '9':
      number_ = c == '-'   ? NumberPlace::kSign
                : c == '0' ? NumberPlace::kZero
                           : NumberPlace::kInteger;
      state_ = State::kNumber;
      return at + 1;
    case 't':
    case 'f':
    case 'n':
      literal_ = c == 't' ? "true" : c == 'f' ? "false" : "null";
      literal_at_ = 1;
      state_ = State::kLiteral;
      return at + 1;
    default:
      Fault(piece_start_ + at);
      return at;
  }
}

size_t AnswerScanner::ScanString(std::string_view piece, size_t at) {
  // Characters of the base64 alphabet are plain, so the bulk of a produced
  // file takes one pass that both checks and scans it.
  at += string_base64_.CheckRun(piece.substr(at));
  const size_t stop = at + PlainRun(piece.data() + at, piece.size() - at);
  if (stop > at) string_base64_.Check(piece.substr(at, stop - at));
  if (stop == piece.size()) return stop;
  switch (piece[stop]) {
    case '"':
      EndString(piece_start_ + stop);
      return stop + 1;
    case '\\':
      string_has_escape_ = true;
      state_ = State::kEscape;
      return stop + 1;
    default:  // a control character
      Fault(piece_start_ + stop);
      return stop;
  }
}

size_t AnswerScanner::ScanEscape(std::string_view piece, size_t at) {
  const char c = piece[at];
  char stands_for = 0;
  if (state_ == State::kEscape) {
    if (c == 'u') {
      state_ = State::kUnicode;
      unit_ = 0;
      unit_digits_ = 0;
      return at + 1;
    }
    if (c == '\0' || std::strchr("\"\\/bfnrt", c) == nullptr) {
      Fault(piece_start_ + at);
      return at;
    }
    stands_for = Base64CharOfEscape(c, 0);
  } else {
    const int digit = base::HexValue(c);
    if (digit < 0) {
      Fault(piece_start_ + at);
      return at;
    }
    unit_ = unit_ * 16 + digit;
    if (++unit_digits_ < 4) return at + 1;
    string_has_nul_ |= unit_ == 0;
    stands_for = Base64CharOfEscape('u', unit_);
  }
  string_base64_.Check(std::string_view(&stands_for, 1));
  state_ = State::kString;
  return at + 1;
}

size_t AnswerScanner::ScanNumber(std::string_view piece, size_t at) {
  for (; at < piece.size(); ++at) {
    const char c = piece[at];
    const bool digit = c >= '0' && c <= '9';
    const bool exponent = c == 'e' || c == 'E';
    bool taken = true;
    switch (number_) {
      case NumberPlace::kSign:
        if (!digit) taken = false;
        number_ = c == '0' ? NumberPlace::kZero : NumberPlace::kInteger;
        break;
      case NumberPlace::kZero:
      case NumberPlace::kInteger:
        if (c == '.') {
          number_ = NumberPlace::kPoint;
        } else if (exponent) {
          number_ = NumberPlace::kExponent;
        } else if (!digit || number_ == NumberPlace::kZero) {
          EndValue(piece_start_ + at);
          return at;
        }
        break;
      case NumberPlace::kPoint:
        if (!digit) taken = false;
        number_ = NumberPlace::kFraction;
        break;
      case NumberPlace::kFraction:
        if (exponent) {
          number_ = NumberPlace::kExponent;
        } else if (!digit) {
          EndValue(piece_start_ + at);
          return at;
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
        if (!digit) taken = false;
        number_ = NumberPlace::kExponentDigits;
        break;
      case NumberPlace::kExponentDigits:
        if (!digit) {
          EndValue(piece_start_ + at);
          return at;
        }
        break;
    }
    if (!taken) {
      Fault(piece_start_ + at);
      return at;
    }
  }
  return at;
}

void AnswerScanner::EndString(uint64_t close) {
  if (close - string_open_ - 1 >= kLongLiteral || string_has_nul_) {
    lifted_.push_back({string_open_,
                       close,
                       {string_base64_.Finish(), string_base64_.Offset()},
                       !string_has_escape_});
  }
  if (string_is_key_) {
    string_is_key_ = false;
    state_ = State::kColon;
  } else {
    EndValue(close + 1);
  }
}

void AnswerScanner::EndValue(uint64_t end) {
  if (open_.empty()) {
    state_ = State::kDone;
    end_ = end;
  } else {
    state_ = State::kCommaOrClose;
  }
}

void AnswerScanner::Close() { open_.pop_back(); }

void AnswerScanner::Fault(uint64_t at) {
  state_ = State::kFault;
  end_ = at;
}

LiftedJson AnswerScanner::Lift(std::string_view body) const {
  LiftedJson lifted;
  uint64_t copied = 0;  // body[0, copied) is in the text
  const auto copy_to = [&](uint64_t to) {
    to = std::min<uint64_t>(to, body.size());
    if (to > copied) lifted.text.append(body.substr(copied, to - copied));
    copied = std::max(copied, to);
  };
  for (const Lifted& string : lifted_) {
    if (string.close >= body.size()) break;  // not the body that was fed
    copy_to(string.open);
    lifted.text.append("\"\\u0000").append(std::to_string(lifted.lifted.size())).append("\"");
    lifted.lifted.push_back({body.substr(string.open + 1, string.close - string.open - 1),
                             string.base64, string.plain});
    copied = string.close + 1;
  }
  switch (state_) {
    case State::kDone:
      copy_to(end_);
      break;
    case State::kString:
      copy_to(string_open_ + 1);
      break;
    default:
      copy_to(body.size());
      break;
  }
  return lifted;
}

LiftedJson LiftLongStrings(std::string_view body) {
  AnswerScanner scanner;
  scanner.Feed(body);
  return scanner.Lift(body);
}

}  // namespace crv::generator
