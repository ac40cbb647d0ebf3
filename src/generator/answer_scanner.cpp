#include "generator/answer_scanner.h"

#include <algorithm>
#include <cstring>

#include "base/text.h"
#include "codec/byte_block.h"
#include "codec/json_reader.h"

namespace crv::generator {
namespace {

// String values at least this long (as written) are lifted.
constexpr uint64_t kLongString = 4096;
// A decoded file goes to the output in pieces of about this size.
constexpr size_t kDecodedPiece = size_t{128} << 10;

// The smallest value that the record reader's numbers, doubles rounded to
// nearest, cannot hold: 2^1024 - 2^970, whose first digit stands for
// 10^308. Anything from it up reads as infinite, which the reader refuses.
constexpr std::string_view kOverflowDigits =
    "179769313486231580793728971405303415079934132710037826936173778980444968292764750946649017977"
    "587207096330286416692887910946555547851940402630657488671505820681908902000708383676273854845"
    "817711531764475730270069855571366959622842914819860834936475292719074168444365510704342711559"
    "699508093042880177904174497792";
constexpr int64_t kOverflowPlace = 308;
// Exponents beyond this are all alike: far past either end of a double.
constexpr int64_t kExponentCap = int64_t{1} << 50;

// How many bytes at the start of `text` may stand in a string as they are:
// not a quote, a backslash or a control character. A block at a time, since
// a long value is almost all such bytes.
size_t PlainRun(const char* text, size_t size) {
  // Unsigned bytes keep the test for control characters right: as signed chars, the bytes of
  // non-ASCII text would be negative and count as below 0x20.
  const auto* bytes = reinterpret_cast<const uint8_t*>(text);
  size_t i = 0;
  for (; i + codec::kBlockSize <= size; i += codec::kBlockSize) {
    const codec::ByteBlock block = codec::LoadBlock(bytes + i);
    if (codec::AnySet((block == '"') | (block == '\\') | (block < 0x20))) break;
  }
  // Finds the exact place inside the block that stopped the loop above, and covers a tail shorter
  // than a block.
  for (; i < size; ++i) {
    const uint8_t c = bytes[i];
    if (c == '"' || c == '\\' || c < 0x20) break;
  }
  return i;
}

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

}  // namespace

std::optional<uint64_t> AnswerScanner::Fault() const {
  // `end_` is also set when the value ends well, so the state has to decide whether it is a fault.
  if (state_ != State::kFault) return std::nullopt;
  return end_;
}

// Returns whether more input is wanted: false once the first value is complete or refused, and for
// every later call. Each scan function returns the index of the next unread byte, and changes the
// state when it does not consume its byte, so the loop always moves on.
bool AnswerScanner::Feed(std::string_view piece) {
  const auto reading = [this] { return state_ != State::kDone && state_ != State::kFault; };
  if (!reading()) return false;
  // Offsets are counted over the whole answer: a byte's place is `piece_start_` plus its index in
  // this piece.
  piece_start_ = taken_;
  taken_ += piece.size();
  size_t i = 0;
  while (i < piece.size() && reading()) {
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
      case State::kLiteral: {
        const char c = piece[i];
        if (c != literal_[literal_at_]) {
          Refuse(piece_start_ + i);
          continue;
        }
        if (literal_shown_) skeleton_.push_back(c);
        ++i;
        // A literal ends with its last letter, with no delimiter needed, so "null" alone completes
        // the answer.
        if (++literal_at_ == literal_.size()) EndValue(piece_start_ + i);
        continue;
      }
      default:
        break;
    }
    i = SkipBlanks(piece, i);
    if (i == piece.size()) break;
    const char c = piece[i];
    const uint64_t at = piece_start_ + i;
    switch (state_) {
      case State::kValue:
        i = StartValue(piece, i);
        break;
      // Only an opening '[' leads here. After a comma the state is kValue, where ']' cannot start
      // a value, so [1,] is refused.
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
        // The closing brace is allowed only right after '{'. After a comma the state is kKey,
        // which refuses {"a":1,}.
        if (c == '}' && state_ == State::kKeyOrClose) {
          Close();
          EndValue(at + 1);
          ++i;
        } else if (c == '"') {
          string_is_key_ = true;
          i = StartValue(piece, i);
        } else {
          Refuse(at);
        }
        break;
      case State::kColon:
        if (c == ':') {
          state_ = State::kValue;
          ++i;
        } else {
          Refuse(at);
        }
        break;
      case State::kCommaOrClose: {
        // The innermost open bracket decides what a comma leads to and which closer fits, so [1}
        // is refused at the brace. EndValue goes to kDone when nothing is open, hence `open_` is
        // not empty here.
        const bool in_object = open_.back() == '{';
        if (c == ',') {
          state_ = in_object ? State::kKey : State::kValue;
          ++i;
        } else if (c == (in_object ? '}' : ']')) {
          Close();
          EndValue(at + 1);
          ++i;
        } else {
          Refuse(at);
        }
        break;
      }
      default:
        break;
    }
  }
  return reading();
}

size_t AnswerScanner::SkipBlanks(std::string_view piece, size_t at) const {
  // Blanks between values can be most of a hostile answer: a block at a time.
  const auto* bytes = reinterpret_cast<const uint8_t*>(piece.data());
  for (; at + codec::kBlockSize <= piece.size(); at += codec::kBlockSize) {
    const codec::ByteBlock block = codec::LoadBlock(bytes + at);
    if (!codec::AllSet((block == ' ') | (block == '\n') | (block == '\r') | (block == '\t'))) {
      break;
    }
  }
  while (at < piece.size() && IsBlank(piece[at])) ++at;
  return at;
}

// Tells which place of the answer the next value fills, or kNone when the reader would not look at
// it. Values with kNone are still checked as JSON, but leave no trace in the skeleton.
AnswerScanner::Slot AnswerScanner::NextSlot() const {
  // Once the skeleton holds a value the reader must refuse, nothing later is recorded.
  if (failing_) return Slot::kNone;
  if (open_.empty()) return Slot::kTop;
  // Inside a container the reader does not look into.
  if (open_.size() != frames_.size()) return Slot::kNone;
  switch (frames_.back().slot) {
    case Slot::kResults:
      return Slot::kResult;
    case Slot::kTop:
    case Slot::kResult:
      // Set by EndKey for the key just read, and kNone for a key that does not matter.
      return member_slot_;
    default:
      return Slot::kNone;
  }
}

// Writes the comma and key a value needs, and returns where they start. The start lies before the
// comma, so that erasing the span later takes the separator along.
size_t AnswerScanner::ShowMember(Slot slot) {
  const size_t start = skeleton_.size();
  if (slot == Slot::kTop) return start;
  Frame& frame = frames_.back();
  if (frame.any) Emit(",");
  frame.any = true;
  switch (slot) {
    case Slot::kResults:
      Emit("\"results\":");
      break;
    case Slot::kType:
      Emit("\"type\":");
      break;
    case Slot::kContent:
      Emit("\"content\":");
      break;
    default:  // an element of a list
      break;
  }
  return start;
}

// A later result is left out of the skeleton until one of its members has to fail the read. Only
// then is its brace written, after the list's comma, so that the reader meets the bad member
// inside a result.
void AnswerScanner::ShowQuietResult() {
  Frame& result = frames_.back();
  if (result.shown) return;
  Frame& list = frames_[frames_.size() - 2];
  if (list.any) Emit(",");
  list.any = true;
  result.open_at = skeleton_.size();
  Emit("{");
  result.shown = true;
}

// Records a value of the wrong type so that the record reader gives its own error for it. Setting
// `failing_` also stops later erasures: in {"results":[{"type":5}],"results":[]} the second list
// must not remove the failure of the first.
void AnswerScanner::ShowFailing(Slot slot) {
  if ((slot == Slot::kType || slot == Slot::kContent) && frames_.back().quiet) ShowQuietResult();
  ShowMember(slot);
  failing_ = true;
}

// Removes a member that a repeated key replaces, and moves the other member's span. With
// {"type":"a","content":"b" the type covers 1 to 11 and the comma at 11 goes too, so 11 characters
// are removed; the content, recorded as 11 to 25, becomes 1 to 14.
void AnswerScanner::Erase(Span& span, Frame& frame, Span* other) {
  if (!span.set) return;
  size_t end = span.end;
  // The first member has no comma of its own: the one after it goes along.
  if (skeleton_[span.start] != ',' && end < skeleton_.size() && skeleton_[end] == ',') ++end;
  const size_t removed = end - span.start;
  skeleton_.erase(span.start, removed);
  if (other != nullptr && other->set && other->start > span.start) {
    // The other span can start at the very comma that was removed; without the maximum it would
    // begin one character too early, here on the brace.
    other->start = std::max(span.start, other->start - removed);
    other->end -= removed;
  }
  span.set = false;
  // `open_at` is the index of the opening bracket, so anything beyond it means that a member is
  // left and the next one needs a comma.
  frame.any = skeleton_.size() > frame.open_at + 1;
}

// The entry is emptied, not removed, because the markers already in the skeleton are indexes into
// `lifted_`.
void AnswerScanner::DropLifted(size_t index) {
  lifted_[index] = LiftedString{};
  if (in_output_ == index) in_output_.reset();
}

// Begins a value or a key at a byte that is not blank. It decides what the skeleton shows of it,
// sets the state for the rest and returns the index after the byte, or the same index when it
// refuses.
size_t AnswerScanner::StartValue(std::string_view piece, size_t at) {
  const char c = piece[at];
  const Slot slot = string_is_key_ ? Slot::kNone : NextSlot();
  bool quiet = false;  // a later result whose contents are not needed
  if (slot == Slot::kResult) {
    Frame& list = frames_.back();
    // The first result is never quiet. The later ones are, unless Close found that the first one's
    // type was "error"; a first element that is no object leaves them quiet as well. Every element
    // counts, null included.
    quiet = list.next_index > 0 && !list.keep_all;
    ++list.next_index;
  } else if (slot == Slot::kType || slot == Slot::kContent) {
    quiet = frames_.back().quiet;
  }
  switch (c) {
    case '{':
    case '[': {
      if (open_.size() >= codec::kMaxJsonDepth) {
        Refuse(piece_start_ + at);
        return at;
      }
      const bool object = c == '{';
      // True when the container is of the kind the reader expects in this place; only such
      // containers get a frame.
      const bool taken = (slot == Slot::kTop && object) || (slot == Slot::kResults && !object) ||
                         (slot == Slot::kResult && object);
      if (taken) {
        Frame frame;
        frame.slot = slot;
        if (slot == Slot::kResults) {
          Frame& answer = frames_.back();
          // A second "results" list replaces the first, so its text and its lifted strings go. A
          // null in its place never gets here and leaves the earlier list standing.
          Erase(answer.results_span, answer, nullptr);
          for (size_t i = answer.results_lifted_from; i < lifted_.size(); ++i) DropLifted(i);
          answer.results_lifted_from = lifted_.size();
          answer.results_span.start = ShowMember(slot);
        } else if (slot == Slot::kResult) {
          frame.index = frames_.back().next_index - 1;
          frame.quiet = quiet;
          // A quiet result still gets a frame, so that its "type" and "content" are recognised and
          // checked for their kind.
          frame.shown = !quiet;
          if (!quiet) ShowMember(slot);
        }
        if (frame.shown) {
          frame.open_at = skeleton_.size();
          Emit(object ? "{" : "[");
        }
        frames_.push_back(frame);
      } else if (slot != Slot::kNone) {
        ShowFailing(slot);
        Emit(object ? "{" : "[");
        // A container in the wrong place shows only its two brackets. The depth counts the bracket
        // pushed below, so that Close can tell which closer belongs to it; if the answer ends
        // earlier, the skeleton stays open as well.
        shown_opaque_depth_ = open_.size() + 1;
      }
      open_.push_back(c);
      member_slot_ = Slot::kNone;
      state_ = object ? State::kKeyOrClose : State::kValueOrClose;
      return at + 1;
    }
    case '"':
      string_open_ = piece_start_ + at;
      string_slot_ = slot;
      StartString(quiet);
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
      number_open_ = piece_start_ + at;
      number_negative_exponent_ = false;
      number_exponent_ = 0;
      number_integer_digits_ = 0;
      number_fraction_zeros_ = 0;
      number_significant_ = false;
      number_digits_.clear();
      // ScanNumber starts at the next byte, so the first digit is counted here; a minus sign has
      // no digit to count.
      if (c != '-') NumberDigit(c, false);
      // No number is what the reader takes where it looks.
      number_shown_ = slot != Slot::kNone;
      if (number_shown_) ShowFailing(slot);
      state_ = State::kNumber;
      return at + 1;
    case 't':
    case 'f':
    case 'n': {
      literal_ = c == 't' ? "true" : c == 'f' ? "false" : "null";
      // The first letter has already been read, so matching goes on at the second.
      literal_at_ = 1;
      literal_shown_ = false;
      if (c == 'n') {
        // A null member leaves its field as it was: it is left out. A null
        // first value or result is a value of its own.
        if (slot == Slot::kTop || (slot == Slot::kResult && !quiet)) {
          ShowMember(slot);
          literal_shown_ = true;
        }
      } else if (slot != Slot::kNone) {
        ShowFailing(slot);
        literal_shown_ = true;
      }
      if (literal_shown_) skeleton_.push_back(c);
      state_ = State::kLiteral;
      return at + 1;
    }
    default:
      Refuse(piece_start_ + at);
      return at;
  }
}

// Clears what the previous string left and chooses what to do with this one: match it as a key,
// note its type word, decode it, keep its text, or only check its syntax.
void AnswerScanner::StartString(bool quiet) {
  string_has_nul_ = false;
  string_has_escape_ = false;
  string_long_ = false;
  string_shown_ = false;
  string_checked_ = false;
  string_size_ = 0;
  string_text_.clear();
  decoded_.clear();
  output_failed_ = false;
  string_base64_ = codec::Base64Decoder();
  string_use_ = StringUse::kSkip;
  if (string_is_key_) {
    // Only the keys of the containers the reader looks into are matched.
    if (!failing_ && !open_.empty() && open_.size() == frames_.size())
      string_use_ = StringUse::kKey;
    return;
  }
  switch (string_slot_) {
    case Slot::kType:
    case Slot::kContent: {
      if (quiet) return;  // a string cannot fail the read
      Frame& result = frames_.back();
      const bool type = string_slot_ == Slot::kType;
      Span& span = type ? result.type_span : result.content_span;
      std::optional<size_t>& lifted = type ? result.type_lifted : result.content_lifted;
      // This member replaces the last one of its key.
      Erase(span, result, type ? &result.content_span : &result.type_span);
      // The replaced value's lifted entry is dropped along with its marker.
      if (lifted) DropLifted(*lifted);
      lifted.reset();
      span.start = ShowMember(string_slot_);
      Emit("\"");
      string_shown_ = true;
      if (type) {
        string_use_ = StringUse::kType;
      } else {
        string_checked_ = true;
        // Decoding while reading needs the type before the content. With the content first, its
        // text is kept and can be decoded after the read.
        string_use_ = result.index == 0 && result.type == TypeWord::kBase64 ? StringUse::kDecode
                                                                            : StringUse::kKeep;
      }
      return;
    }
    case Slot::kNone:
      return;
    default:  // the first value, a results member or a result: not a string
      ShowFailing(string_slot_);
      Emit("\"");
      string_shown_ = true;
      return;
  }
}

// Takes characters as they stand in the body, escapes not decoded. The text is collected up to the
// 4096th character; reaching it makes the string long, and after that only kKeep goes on
// collecting. A string of 4095 characters is still short.
void AnswerScanner::Written(std::string_view chars) {
  const bool keeping = string_use_ != StringUse::kSkip;
  if (!string_long_) {
    // Cannot wrap around, since a string that is not long holds fewer than kLongString characters.
    const size_t room = static_cast<size_t>(kLongString - string_size_);
    const std::string_view before = chars.substr(0, room);
    if (keeping) string_text_.append(before);
    string_size_ += before.size();
    chars.remove_prefix(before.size());
    if (string_size_ < kLongString) return;
    StringGrewLong();
  }
  string_size_ += chars.size();
  if (string_use_ == StringUse::kKeep) string_text_.append(chars);
}

void AnswerScanner::StringGrewLong() {
  string_long_ = true;
  switch (string_use_) {
    case StringUse::kKey:
    case StringUse::kType:
      // A long string can be neither a known key nor a known type word, so its text is freed at
      // once.
      std::string().swap(string_text_);
      break;
    case StringUse::kDecode:
      // From here on the output holds this string's bytes: what it held
      // before is given back.
      std::string().swap(string_text_);
      if (in_output_) {
        // The entry of an earlier content that was decoded there must no longer claim the output's
        // bytes.
        lifted_[*in_output_].in_output = false;
        in_output_.reset();
      }
      if (output_ != nullptr && !output_->Discard()) output_failed_ = true;
      // A slice adds at most 96 KiB to less than 128 KiB still waiting, so the buffer does not
      // grow beyond this reservation.
      decoded_.reserve(2 * kDecodedPiece);
      // The bytes decoded while the string was still short go out first, and only after the output
      // was emptied above.
      FlushDecoded();
      break;
    default:
      break;
  }
}

// Takes characters as read, with each escape already turned into one character, so that the
// offsets of base64 faults count what the value means and not how it was written.
void AnswerScanner::Base64Chars(std::string_view chars) {
  if (!string_checked_) return;
  if (string_use_ != StringUse::kDecode || output_ == nullptr) {
    // Characters of the alphabet are taken a block at a time.
    chars.remove_prefix(string_base64_.CheckRun(chars));
    if (!chars.empty()) string_base64_.Check(chars);
    return;
  }
  while (!chars.empty()) {
    const std::string_view slice = chars.substr(0, kDecodedPiece);
    chars.remove_prefix(slice.size());
    string_base64_.Decode(slice, decoded_);
    // Bytes of a short string stay in `decoded_` and are dropped at its end, because the skeleton
    // carries its text; the output is touched only for long strings.
    if (string_long_ && decoded_.size() >= kDecodedPiece) FlushDecoded();
  }
}

// After one failed write nothing more is written, but the buffer is still cleared, so checking
// goes on to the end without using more memory.
void AnswerScanner::FlushDecoded() {
  if (output_ != nullptr && !output_failed_ && !decoded_.empty()) {
    if (!output_->Write(decoded_)) output_failed_ = true;
  }
  decoded_.clear();
}

size_t AnswerScanner::ScanString(std::string_view piece, size_t at) {
  if (string_long_ && string_use_ == StringUse::kDecode && output_ != nullptr) {
    // The bulk of a file: its groups are decoded a block at a time, and
    // only what ends the run is looked at below.
    // A slice at a time, so that a large piece never makes a large buffer.
    for (size_t run = 1; run > 0 && at < piece.size();) {
      run = string_base64_.DecodeRun(piece.substr(at, kDecodedPiece), decoded_);
      string_size_ += run;
      at += run;
      if (decoded_.size() >= kDecodedPiece) FlushDecoded();
    }
  }
  const size_t stop = at + PlainRun(piece.data() + at, piece.size() - at);
  if (stop > at && string_use_ != StringUse::kSkip) {
    const std::string_view run = piece.substr(at, stop - at);
    Written(run);
    Base64Chars(run);
  }
  if (stop == piece.size()) return stop;
  switch (piece[stop]) {
    case '"':
      EndString(piece_start_ + stop);
      return stop + 1;
    case '\\':
      string_has_escape_ = true;
      // The backslash is passed on before its escape is checked. A bad escape refuses the whole
      // answer, so the text collected so far is then never used.
      if (string_use_ != StringUse::kSkip) Written("\\");
      state_ = State::kEscape;
      return stop + 1;
    default:  // a control character
      Refuse(piece_start_ + stop);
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
      if (string_use_ != StringUse::kSkip) Written("u");
      return at + 1;
    }
    // strchr also finds the terminator of its list, so a NUL byte would pass as a valid escape
    // without the first test.
    if (c == '\0' || std::strchr("\"\\/bfnrt", c) == nullptr) {
      Refuse(piece_start_ + at);
      return at;
    }
    stands_for = Base64CharOfEscape(c, 0);
  } else {
    const int digit = base::HexValue(c);
    if (digit < 0) {
      Refuse(piece_start_ + at);
      return at;
    }
    unit_ = unit_ * 16 + digit;
    if (string_use_ != StringUse::kSkip) Written(std::string_view(&c, 1));
    if (++unit_digits_ < 4) return at + 1;
    string_has_nul_ |= unit_ == 0;
    stands_for = Base64CharOfEscape('u', unit_);
    state_ = State::kString;
    if (string_use_ != StringUse::kSkip) Base64Chars(std::string_view(&stands_for, 1));
    return at + 1;
  }
  if (string_use_ != StringUse::kSkip) {
    Written(std::string_view(&c, 1));
    Base64Chars(std::string_view(&stands_for, 1));
  }
  state_ = State::kString;
  return at + 1;
}

// Finishes a string at its closing quote, whose offset is `close`. A short one goes into the
// skeleton as written, escapes included, for the record reader to decode.
void AnswerScanner::EndString(uint64_t close) {
  const StringUse use = string_use_;
  string_use_ = StringUse::kSkip;
  if (string_is_key_) {
    string_is_key_ = false;
    state_ = State::kColon;
    EndKey(use == StringUse::kKey);
    return;
  }
  const bool lift = string_long_ || string_has_nul_;
  const auto marker = [this] {
    Emit("\\u0000");
    Emit(std::to_string(lifted_.size() - 1));
  };
  switch (use) {
    case StringUse::kType: {
      Frame& result = frames_.back();
      if (lift) {
        // Too long, or holding NUL, to be any word the answer's meaning
        // knows: nothing of it is needed.
        lifted_.emplace_back();
        result.type_lifted = lifted_.size() - 1;
        marker();
        result.type = TypeWord::kOther;
      } else {
        Emit(string_text_);
        const std::optional<std::string> word = AsciiText(string_text_);
        result.type = word == "base64"  ? TypeWord::kBase64
                      : word == "error" ? TypeWord::kError
                                        : TypeWord::kOther;
      }
      Emit("\"");
      result.type_span.end = skeleton_.size();
      result.type_span.set = true;
      break;
    }
    case StringUse::kKeep:
    case StringUse::kDecode: {
      Frame& result = frames_.back();
      if (lift) {
        LiftedString& string = lifted_.emplace_back();
        // Finish comes first, as braces are evaluated from left to right: it settles faults that
        // show only at the end, such as missing padding, and Offset then tells where.
        string.base64 = Base64Verdict{string_base64_.Finish(), string_base64_.Offset()};
        if (use == StringUse::kDecode && string_long_) {
          // Without an output it was only checked.
          FlushDecoded();
          if (output_ != nullptr) {
            string.held = LiftedString::Held::kDecoded;
            string.in_output = true;
            string.output_failed = output_failed_;
            in_output_ = lifted_.size() - 1;
          }
        } else {
          string.held = LiftedString::Held::kText;
          string.escaped = std::move(string_text_);
          // Records whether the text holds escapes, and so whether it can be used just as it was
          // written.
          string.plain = !string_has_escape_;
        }
        result.content_lifted = lifted_.size() - 1;
        marker();
      } else {
        Emit(string_text_);
      }
      Emit("\"");
      result.content_span.end = skeleton_.size();
      result.content_span.set = true;
      break;
    }
    default:
      if (string_shown_) Emit("\"");
      break;
  }
  std::string().swap(string_text_);
  decoded_.clear();
  EndValue(close + 1);
}

// Sets the slot for the value that follows. It is cleared first, so that an unknown, long or
// NUL-holding key does not inherit the slot of the key before it.
void AnswerScanner::EndKey(bool matched_here) {
  member_slot_ = Slot::kNone;
  if (!matched_here || string_long_ || string_has_nul_) return;
  const std::optional<std::string> key = AsciiText(string_text_);
  std::string().swap(string_text_);
  if (!key) return;
  // Keys match as the record reader matches them: ignoring letter case.
  if (frames_.back().slot == Slot::kTop) {
    if (base::EqualsIgnoringCase(*key, "results")) member_slot_ = Slot::kResults;
  } else if (base::EqualsIgnoringCase(*key, "type")) {
    member_slot_ = Slot::kType;
  } else if (base::EqualsIgnoringCase(*key, "content")) {
    member_slot_ = Slot::kContent;
  }
}

// Collects what the size check needs: the significant digits, how many of them stand before the
// point, and the zeros right after the point when nothing significant came earlier.
void AnswerScanner::NumberDigit(char c, bool in_fraction) {
  if (!number_significant_) {
    if (c == '0') {
      if (in_fraction) ++number_fraction_zeros_;
      return;
    }
    number_significant_ = true;
  }
  if (!in_fraction) ++number_integer_digits_;
  // Digits past the length of the bound cannot change the outcome: a prefix equal to the bound
  // already overflows, and a smaller one stays smaller.
  if (number_digits_.size() < kOverflowDigits.size()) number_digits_.push_back(c);
}

// Compares the number with the bound by its digits, without computing it. `place` is the power of
// ten of the first significant digit: 250e1 gives 2 + 1 = 3, and 0.001e5 gives -(2 + 1) + 5 = 2. A
// smaller place always fits and a larger one never does.
bool AnswerScanner::NumberOverflows() const {
  if (!number_significant_) return false;
  const int64_t place =
      (number_integer_digits_ > 0 ? number_integer_digits_ - 1 : -(number_fraction_zeros_ + 1)) +
      (number_negative_exponent_ ? -number_exponent_ : number_exponent_);
  if (place != kOverflowPlace) return place > kOverflowPlace;
  // At the same place, texts of equal length compare like numbers: 1.8e308 becomes "1800..." and
  // is above the "1797..." of the bound.
  std::string digits = number_digits_;
  digits.resize(kOverflowDigits.size(), '0');
  return digits >= kOverflowDigits;
}

bool AnswerScanner::EndNumber(bool accepting) {
  // A number cut off where it cannot end stays cut off.
  if (number_shown_) Emit(accepting ? "0" : "-");
  return true;
}

// Follows the JSON number grammar byte by byte. A number has no closing character, so the first
// byte that cannot continue it ends it and is left unread for Feed. After a leading zero a digit
// ends it too, so in [01] the 1 is refused as a missing comma.
size_t AnswerScanner::ScanNumber(std::string_view piece, size_t at) {
  for (; at < piece.size(); ++at) {
    const char c = piece[at];
    const bool digit = c >= '0' && c <= '9';
    const bool exponent = c == 'e' || c == 'E';
    bool taken = true;
    bool ended = false;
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
          ended = true;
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
          ended = true;
        }
        break;
      case NumberPlace::kExponent:
        if (c == '+' || c == '-') {
          number_negative_exponent_ = c == '-';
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
        if (!digit) ended = true;
        break;
    }
    if (ended) {
      if (EndNumber(true)) EndValue(piece_start_ + at);
      return at;
    }
    if (!taken) {
      Refuse(piece_start_ + at);
      return at;
    }
    if (digit) {
      if (number_ == NumberPlace::kExponentDigits) {
        // The cap keeps a very long exponent from overflowing: ten times 2^50 still fits easily in
        // 64 bits.
        number_exponent_ = std::min(kExponentCap, number_exponent_ * 10 + (c - '0'));
      } else {
        NumberDigit(c, number_ == NumberPlace::kFraction);
      }
    }
  }
  return at;
}

void AnswerScanner::EndValue(uint64_t end) {
  // With no bracket open, the value was the answer itself, and the scan stops without looking at
  // what follows.
  if (open_.empty()) {
    state_ = State::kDone;
    end_ = end;
  } else {
    state_ = State::kCommaOrClose;
  }
}

// Closes the innermost container. Equal sizes of `open_` and `frames_` mean that it has a frame;
// both are popped together, which keeps the comparison true for the container around it.
void AnswerScanner::Close() {
  const char closer = open_.back() == '{' ? '}' : ']';
  if (open_.size() == frames_.size()) {
    const Frame frame = frames_.back();
    frames_.pop_back();
    // A quiet result that stayed out of the skeleton has no opening brace there, so it gets no
    // closing one.
    if (frame.shown) skeleton_.push_back(closer);
    if (frame.slot == Slot::kResult && frame.index == 0) {
      // The first result's type decides whether later contents are shown.
      frames_.back().keep_all = frame.type == TypeWord::kError;
    } else if (frame.slot == Slot::kResults) {
      Frame& answer = frames_.back();
      // From here on the list is a finished member, which a later "results" list can erase.
      answer.results_span.end = skeleton_.size();
      answer.results_span.set = true;
    }
  } else if (open_.size() == shown_opaque_depth_) {
    skeleton_.push_back(closer);
    shown_opaque_depth_ = 0;
  }
  open_.pop_back();
}

void AnswerScanner::Refuse(uint64_t at) {
  state_ = State::kFault;
  end_ = at;
}

// Ends the scan and hands over its results. A number at the very end of the answer has met no
// delimiter yet, so it is ended here: "15" becomes a shown number, while "1." stays cut off. This
// step can still refuse a number that is too large.
LiftedJson AnswerScanner::TakeSkeleton() {
  if (state_ == State::kNumber) {
    const bool accepting = number_ == NumberPlace::kZero || number_ == NumberPlace::kInteger ||
                           number_ == NumberPlace::kFraction ||
                           number_ == NumberPlace::kExponentDigits;
    EndNumber(accepting);
  }
  LiftedJson skeleton{std::move(skeleton_), std::move(lifted_)};
  // A moved-from string or vector has no guaranteed content, so both are cleared explicitly.
  skeleton_.clear();
  lifted_.clear();
  return skeleton;
}

}  // namespace crv::generator
