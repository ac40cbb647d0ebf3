// Carrying out the prompt's escape sequences on a Windows console, which does
// not interpret them itself: the bytes written are split into text and the
// console operations that the recognised sequences stand for. Pure logic, so
// that it can be tested without a console.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace crv::platform {

// Console text attributes: grey, bright white, and the colour bits.
inline constexpr uint16_t kConsoleGrey = 0x07;
inline constexpr uint16_t kConsoleBrightWhite = 0x0F;

struct ConsoleAction {
  enum class Kind {
    kText,       // `text`: complete UTF-8 characters, control characters included
    kAttribute,  // `value`: the text attribute to set
    kCursorUp,   // `value`: how many positions
    kCursorDown,
    kCursorRight,
    kCursorLeft,
    kCursorHome,  // to the top-left corner of the console buffer
    kEraseBelow,  // blank from the cursor to the end of the buffer
    kEraseLine,   // blank the whole current line; the cursor stays
  };
  Kind kind;
  std::string text;
  unsigned value = 0;

  friend bool operator==(const ConsoleAction&, const ConsoleAction&) = default;
};

// Splits written bytes into actions. A sequence or a character cut between
// two writes is completed by the next one.
//
// ESC [ n m sets the attribute afresh: 1 bright white, 30 to 37 their colour
// in its bright form, anything else grey (the background is always black).
// ESC [ n A/B/C/D move the cursor by n (1 when n is missing); ESC [ J blanks
// below; ESC [ n K blanks the line; ESC [ H goes to the top-left corner. A
// sequence with any other final character is not recognised: it is absorbed
// with the characters after it up to the next recognised final character,
// which then acts with the digits just before it as its number.
class ConsoleRenderer {
 public:
  std::vector<ConsoleAction> Feed(std::string_view bytes);

 private:
  enum class State { kText, kEscape, kSequence, kAbsorbing };

  void Act(char final_char, std::vector<ConsoleAction>& actions);
  void FlushText(std::vector<ConsoleAction>& actions, bool keep_incomplete);

  State state_ = State::kText;
  std::string text_;
  std::string parameters_;
};

}  // namespace crv::platform
