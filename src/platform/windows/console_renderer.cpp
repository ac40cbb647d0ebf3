/*
 * Splits a byte stream into text and console operations with a state machine that takes one byte
 * at a time. Feed gathers plain bytes in text_ and the inside of a sequence in parameters_;
 * FlushText and Act turn these into actions. The state and both buffers outlive a call, so one
 * renderer must see all the writes of a stream, in order.
 */
#include "platform/windows/console_renderer.h"

#include "base/utf8.h"

namespace crv::platform {
namespace {

constexpr char kEscape = 0x1b;

bool IsRecognisedFinal(char c) {
  return c == 'm' || c == 'A' || c == 'B' || c == 'C' || c == 'D' || c == 'H' || c == 'J' ||
         c == 'K';
}

// The range of bytes that can end an ESC [ sequence. It includes the recognised ones, so Feed has
// to test for those first.
bool IsFinal(char c) { return c >= 0x40 && c <= 0x7e; }

// The decimal number formed by the digits at the end of `parameters`, or
// `missing` when it ends in none.
unsigned TrailingNumber(std::string_view parameters, unsigned missing) {
  // Only the last number counts: "1;32" gives 32 and "?25" gives 25, while "2;" ends in no digit
  // and gives `missing`.
  size_t start = parameters.size();
  while (start > 0 && parameters[start - 1] >= '0' && parameters[start - 1] <= '9') --start;
  if (start == parameters.size()) return missing;
  unsigned value = 0;
  for (char c : parameters.substr(start)) {
    // Stops taking digits once the value is above 100000, so a long run cannot overflow: "1234567"
    // stays at 123456.
    value = value > 100000 ? value : value * 10 + static_cast<unsigned>(c - '0');
  }
  return value;
}

uint16_t AttributeFor(unsigned code) {
  if (code == 1) return kConsoleBrightWhite;
  if (code >= 30 && code <= 37) {
    // The ANSI order is black, red, green, yellow, blue, magenta, cyan,
    // white; the console's colour bits are blue 1, green 2, red 4.
    const unsigned ansi = code - 30;
    // Code 31 is 1 in ANSI order, so red 4 with the bright bit 0x08 gives 0x0C; code 32 gives
    // 0x0A.
    const uint16_t red = (ansi & 1) ? 4 : 0;
    const uint16_t green = (ansi & 2) ? 2 : 0;
    const uint16_t blue = (ansi & 4) ? 1 : 0;
    return static_cast<uint16_t>(red | green | blue | 0x08);
  }
  return kConsoleGrey;
}

}  // namespace

void ConsoleRenderer::FlushText(std::vector<ConsoleAction>& actions, bool keep_incomplete) {
  // A character cut off at the end stays in text_ for the next write: "b" followed by two bytes of
  // a three-byte character sends only "b".
  const size_t keep = keep_incomplete ? base::IncompleteUtf8Tail(text_) : 0;
  if (text_.size() > keep) {
    actions.push_back({ConsoleAction::Kind::kText, text_.substr(0, text_.size() - keep)});
    text_.erase(0, text_.size() - keep);
  }
}

void ConsoleRenderer::Act(char final_char, std::vector<ConsoleAction>& actions) {
  using Kind = ConsoleAction::Kind;
  switch (final_char) {
    case 'm':
      // With no number this counts as 0 and sets grey, whereas the cursor moves below count as 1.
      actions.push_back({Kind::kAttribute, "", AttributeFor(TrailingNumber(parameters_, 0))});
      break;
    case 'A':
      actions.push_back({Kind::kCursorUp, "", TrailingNumber(parameters_, 1)});
      break;
    case 'B':
      actions.push_back({Kind::kCursorDown, "", TrailingNumber(parameters_, 1)});
      break;
    case 'C':
      actions.push_back({Kind::kCursorRight, "", TrailingNumber(parameters_, 1)});
      break;
    case 'D':
      actions.push_back({Kind::kCursorLeft, "", TrailingNumber(parameters_, 1)});
      break;
    case 'H':
      actions.push_back({Kind::kCursorHome, "", 0});
      break;
    case 'J':
      actions.push_back({Kind::kEraseBelow, "", 0});
      break;
    case 'K':
      actions.push_back({Kind::kEraseLine, "", 0});
      break;
    default:
      break;
  }
  parameters_.clear();
}

std::vector<ConsoleAction> ConsoleRenderer::Feed(std::string_view bytes) {
  std::vector<ConsoleAction> actions;
  for (char c : bytes) {
    switch (state_) {
      case State::kText:
        if (c == kEscape) {
          // Text goes out before the sequence to keep the order on screen. An unfinished character
          // goes with it, since the escape has already interrupted it.
          FlushText(actions, false);
          state_ = State::kEscape;
        } else {
          text_.push_back(c);
        }
        break;
      case State::kEscape:
        if (c == '[') {
          state_ = State::kSequence;
          parameters_.clear();
        } else {
          // A lone escape is dropped; what follows is text.
          state_ = State::kText;
          // A second escape may itself begin a sequence, so it is not taken as text.
          if (c == kEscape) {
            state_ = State::kEscape;
          } else {
            text_.push_back(c);
          }
        }
        break;
      case State::kSequence:
        if (IsRecognisedFinal(c)) {
          Act(c, actions);
          state_ = State::kText;
        } else if (IsFinal(c)) {
          // Drops the unknown sequence's own parameters, so that its digits cannot become the
          // number of the next recognised one.
          parameters_.clear();
          state_ = State::kAbsorbing;
        } else {
          parameters_.push_back(c);
        }
        break;
      case State::kAbsorbing:
        if (IsRecognisedFinal(c)) {
          Act(c, actions);
          state_ = State::kText;
        } else {
          // Escapes and brackets land here too, harmlessly, as TrailingNumber reads only the
          // digits at the end: "ESC [ 2" before K still gives 2.
          parameters_.push_back(c);
        }
        break;
    }
  }
  // In the other states text_ was already flushed when the escape arrived.
  if (state_ == State::kText) FlushText(actions, true);
  return actions;
}

}  // namespace crv::platform
