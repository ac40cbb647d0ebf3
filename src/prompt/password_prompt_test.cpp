/*
 * Runs the password prompt on a fake terminal and compares its result, the exact bytes written and
 * the order of terminal calls. The escape sequences are spelled out again here, so a change in
 * what the prompt draws shows up as a failure. Small helpers build the active line, the first
 * drawing, a redraw and the closing line, and the tests that check output join these into one
 * expected transcript.
 */
#include "prompt/password_prompt.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace crv::prompt {
namespace {

// A terminal that serves fixed input bytes and records what happens to it.
class FakeTerminal : public platform::Terminal {
 public:
  FakeTerminal(std::string input, bool can_be_raw)
      : input_(std::move(input)), can_be_raw_(can_be_raw) {}

  Result<void> EnterRawMode(std::string_view on_signal) override {
    // Recorded before the check, so a refused attempt shows up in events() too.
    events_.push_back("raw");
    if (!can_be_raw_) return Fail("input is not a terminal");
    // The bytes are kept for the test to inspect and are not added to written_.
    on_signal_ = on_signal;
    raw_ = true;
    return {};
  }
  void RestoreMode() override {
    events_.push_back("restore");
    raw_ = false;
  }
  std::optional<unsigned char> ReadByte() override {
    // A read outside raw mode gets an event name of its own, which lets a test search for it
    // afterwards.
    events_.push_back(raw_ ? "read" : "read while not raw");
    if (next_ >= input_.size()) return std::nullopt;
    return static_cast<unsigned char>(input_[next_++]);
  }
  void Write(std::string_view bytes) override {
    events_.push_back("write");
    written_.append(bytes);
  }

  const std::string& written() const { return written_; }
  const std::vector<std::string>& events() const { return events_; }
  const std::string& on_signal() const { return on_signal_; }
  // Counts the input bytes that the prompt did not ask for.
  size_t unread() const { return input_.size() - next_; }

 private:
  std::string input_;
  bool can_be_raw_;
  bool raw_ = false;
  size_t next_ = 0;
  std::string written_;
  std::string on_signal_;
  std::vector<std::string> events_;
};

const std::string kHide = "\x1b[?25l";
const std::string kShow = "\x1b[?25h";
const std::string kMark = "\xe2\x96\x88";
// Up one row, erase it, back to the first column: what replacing a one-line drawing begins with.
const std::string kReplaceLine = "\x1b[1A\x1b[2K\r";

// The active line with the given echo (masks and edit mark).
std::string Active(const std::string& echo) {
  return "\x1b[1m\x1b[32mv\x1b[0m \x1b[1mWhat's your password\x1b[0m\x1b[1m:\x1b[0m " + echo;
}
// Has no kReplaceLine, because there is no earlier drawing to move over.
std::string FirstDrawing(const std::string& echo) { return "\x1b[2K\r" + Active(echo) + "\n"; }
std::string Redraw(const std::string& echo) { return kReplaceLine + FirstDrawing(echo); }
// The row is erased twice: kReplaceLine removes the old drawing, and the closing line then clears
// its own row before writing. The cursor is shown again right after the line break.
std::string Final(int stars) {
  return kReplaceLine + "\x1b[2K\r\x1b[2mWhat's your password\x1b[0m\x1b[2m:\x1b[0m " +
         std::string(stars, '*') + "\n" + kShow;
}
// The closing output when nothing was accepted: the drawing is replaced by an empty line.
const std::string kBlank = kReplaceLine + "\x1b[2K\r\n" + kShow;

// Everything after the first drawing, one redraw per echo; "\a" in front of
// an echo is the bell before that drawing.
std::string Redraws(const std::vector<std::string>& echoes) {
  std::string out;
  for (const std::string& echo : echoes) {
    if (!echo.empty() && echo[0] == '\a') {
      // The marker is cut off the echo and the bell goes before the whole redraw, since the prompt
      // rings before it erases the old line.
      out += "\a" + Redraw(echo.substr(1));
    } else {
      out += Redraw(echo);
    }
  }
  return out;
}

// The prefixes keep a typed "^D" apart from the error "^D".
std::string Show(const Result<std::string>& result) {
  return result ? "text " + *result : "error " + result.error().message;
}

struct Case {
  const char* name;
  std::string keys;
  // An accepting Enter also redraws the line, so "a\n" has two echoes. A key that aborts adds
  // none, so "ab" and Ctrl-D have two as well.
  std::vector<std::string> echoes;  // after each key but the last
  std::string ending;               // what the prompt's last key draws
  std::string result;               // "text ..." or "error ..."
};

// In "edit in the middle", two Lefts after abc move the position from 3 to 1. Backspace then
// deletes the a and rings, which leaves the mark before one mask, since it covers the mask of b.
// The Delete key ends the prompt because the key reader turns it into Ctrl-D.
TEST(PasswordPromptTest, KeysDrawingsAndResults) {
  const std::string m = kMark;
  const Case cases[] = {
      {"enter at once", "\r", {m}, Final(0), "text "},
      {"ctrl-j accepts", "a\n", {"*" + m, "*" + m}, Final(1), "text a"},
      {"edit in the middle",
       "abc\x1b[D\x1b[D\x7f\r",
       {"*" + m, "**" + m, "***" + m, "**" + m, "*" + m + "*", "\a" + m + "*", m + "*"},
       Final(2),
       "text bc"},
      {"backspace at the start rings only",
       "\x7f\x08\r",
       {"\a" + m, "\a" + m, m},
       Final(0),
       "text "},
      {"ctrl-h and ctrl-b",
       "ab\x02\x08\r",
       {"*" + m, "**" + m, "*" + m, "\a" + m, m},
       Final(1),
       "text b"},
      {"ctrl-d after text ends the prompt", "ab\x04", {"*" + m, "**" + m}, kBlank, "error ^D"},
      {"ctrl-c interrupts", "ab\x03", {"*" + m, "**" + m}, kBlank, "error ^C"},
      {"input ends", "ab", {"*" + m, "**" + m}, kBlank, "error ^D"},
      {"right at the end stays",
       "a\x1b[C\x06\r",
       {"*" + m, "*" + m, "*" + m, "*" + m},
       Final(1),
       "text a"},
      {"left stops at 0",
       "a\x1b[D\x1b[D\x02x\r",
       {"*" + m, m, m, m, "*" + m, "*" + m},
       Final(2),
       "text xa"},
      {"tab is a character", "\t\r", {"*" + m, "*" + m}, Final(1), "text \t"},
      {"up, down, ctrl-p, ctrl-n ring",
       "\x1b[A\x1b[B\x10\x0e\r",
       {"\a" + m, "\a" + m, "\a" + m, "\a" + m, m},
       Final(0),
       "text "},
      {"other controls and keys do nothing",
       "a\x01\x05\x0b\x15\x17\x19\x1a\x1b[H\x1b[F\x1b[5~\x1b"
       "b\x1bOP\r",
       {"*" + m, "*" + m, "*" + m, "*" + m, "*" + m, "*" + m, "*" + m, "*" + m, "*" + m, "*" + m,
        "*" + m, "*" + m, "*" + m, "*" + m},
       Final(1),
       "text a"},
      {"alt with a letter types the letter", "\x1bx\r", {"*" + m, "*" + m}, Final(1), "text x"},
      {"delete key ends the prompt", "a\x1b[3~", {"*" + m}, kBlank, "error ^D"},
      {"utf-8 characters count once",
       "\xc3\xa9\xf0\x9f\x98\x80\r",
       {"*" + m, "**" + m, "**" + m},
       Final(2),
       "text \xc3\xa9\xf0\x9f\x98\x80"},
      {"a bad byte is one replacement character",
       "\xff\r",
       {"*" + m, "*" + m},
       Final(1),
       "text \xef\xbf\xbd"},
      {"blank and punctuation",
       " <&>\"\r",
       {"*" + m, "**" + m, "***" + m, "****" + m, "*****" + m, "*****" + m},
       Final(5),
       "text  <&>\""},
  };
  for (const Case& c : cases) {
    FakeTerminal terminal(c.keys, true);
    EXPECT_EQ(Show(RunPasswordPrompt(terminal)), c.result) << c.name;
    // The cursor is hidden, the empty line is drawn, each echo adds one redraw, and the ending
    // closes the transcript.
    std::string expected = kHide + FirstDrawing(kMark) + Redraws(c.echoes) + c.ending;
    EXPECT_EQ(terminal.written(), expected) << c.name;
    // The ending key is the last one in each case, so nothing may be left over.
    EXPECT_EQ(terminal.unread(), 0u) << c.name;
    // The mode is put back once reading ends and before the last drawing.
    const std::vector<std::string>& events = terminal.events();
    // The indexes below need at least two events, so a shorter list must stop the test here.
    ASSERT_GE(events.size(), 3u) << c.name;
    // Hiding the cursor is the write that comes before raw mode is requested.
    EXPECT_EQ(events[0], "write") << c.name;
    EXPECT_EQ(events[1], "raw") << c.name;
    EXPECT_EQ(events[events.size() - 2], "restore") << c.name;
    EXPECT_EQ(events.back(), "write") << c.name;
    for (const std::string& event : events) EXPECT_NE(event, "read while not raw") << c.name;
    // The prompt hands over the sequence that shows the cursor, for use if a signal ends it early.
    EXPECT_EQ(terminal.on_signal(), kShow) << c.name;
  }
}

// Two Lefts after gqzQ put the position at 2, so Z lands between q and z. Ctrl-R then opens the
// search, X goes into the query, Ctrl-G closes it and Enter accepts gqZzQ.
TEST(PasswordPromptTest, TypedCharactersAreNeverDrawn) {
  // None of these letters occurs in any drawing.
  FakeTerminal terminal("gqzQ\x1b[D\x1b[DZ\x12X\x07\r", true);
  ASSERT_EQ(Show(RunPasswordPrompt(terminal)), "text gqZzQ");
  // X is in the list too, so the masking of the search query is checked along with that of the
  // text.
  for (char ch : std::string("gqzQZX")) {
    EXPECT_EQ(terminal.written().find(ch), std::string::npos) << ch;
  }
}

TEST(PasswordPromptTest, InputThatIsNotATerminalIsNeverRead) {
  FakeTerminal terminal("password\r", false);
  EXPECT_EQ(Show(RunPasswordPrompt(terminal)), "error ^D");
  EXPECT_EQ(terminal.written(), kHide + FirstDrawing(kMark) + kBlank);
  // All nine bytes of "password\r" are still there.
  EXPECT_EQ(terminal.unread(), 9u);
  // The three writes hide the cursor, draw the line and close it. There is no "restore", because
  // raw mode was never entered.
  EXPECT_EQ(terminal.events(), (std::vector<std::string>{"write", "raw", "write", "write"}));
}

TEST(PasswordPromptTest, CtrlLRedrawsOnTheTopLine) {
  FakeTerminal terminal("a\x0c\r", true);
  ASSERT_EQ(Show(RunPasswordPrompt(terminal)), "text a");
  // After the screen is cleared the line is drawn as if for the first time, without moving up. The
  // Enter that follows replaces it in the usual way.
  std::string expected = kHide + FirstDrawing(kMark) + Redraw("*" + kMark) + "\x1b[H\x1b[J" +
                         FirstDrawing("*" + kMark) + Redraw("*" + kMark) + Final(1);
  EXPECT_EQ(terminal.written(), expected);
}

// The search opens on a second line; what is typed into it is masked and
// does not reach the text.
std::string SearchLine(const std::string& echo) {
  // This line directly follows the active line's drawing, so it only clears its own row and does
  // not move up.
  return "\x1b[2K\r\x1b[2msearch\x1b[0m\x1b[2m:\x1b[0m " + echo + "\n";
}

// The table checks results alone; the two terminals after it check the exact bytes. In the
// Backspace case the second Backspace meets an empty query and must not delete the a from the
// text.
TEST(PasswordPromptTest, SearchKeepsKeysAwayFromTheText) {
  struct SearchCase {
    const char* name;
    // Ctrl-R is \x12, Ctrl-S is \x13 and Ctrl-G is \x07. A b after such an escape starts a new
    // literal, or it would be read as a hex digit.
    std::string keys;
    std::string result;  // "text ..." or "error ..."
  } cases[] = {
      {"enter closes the search and accepts", "a\x12xy\r", "text a"},
      {"ctrl-g closes only the search",
       "a\x12x\x07"
       "b\r",
       "text ab"},
      {"ctrl-c closes only the search",
       "a\x13x\x03"
       "b\r",
       "text ab"},
      {"backspace edits the query", "a\x12x\x7f\x7f\x07\r", "text a"},
      {"arrows are ignored",
       "a\x12\x1b[D\x07"
       "b\r",
       "text ab"},
      {"ctrl-d ends the prompt", "a\x12x\x04", "error ^D"},
      {"input ends", "a\x12x", "error ^D"},
  };
  for (const SearchCase& c : cases) {
    FakeTerminal terminal(c.keys, true);
    EXPECT_EQ(Show(RunPasswordPrompt(terminal)), c.result) << c.name;
  }

  FakeTerminal terminal("a\x12x\x7f\x07\r", true);
  ASSERT_EQ(Show(RunPasswordPrompt(terminal)), "text a");
  const std::string m = kMark;
  // An open search has two lines on screen, so the next drawing has to go up and erase twice.
  const std::string two_lines = kReplaceLine + kReplaceLine;
  // One step per key: a is drawn, Ctrl-R adds the search line, x puts a mask in it and Backspace
  // removes that mask. Ctrl-G erases both lines and draws the active one alone, then Enter redraws
  // it and the closing line follows.
  std::string expected = kHide + FirstDrawing(m) + Redraw("*" + m) + Redraw("*" + m) +
                         SearchLine(m) + two_lines + FirstDrawing("*" + m) + SearchLine("*" + m) +
                         two_lines + FirstDrawing("*" + m) + SearchLine(m) + two_lines +
                         FirstDrawing("*" + m) + Redraw("*" + m) + Final(1);
  EXPECT_EQ(terminal.written(), expected);

  // An abort while the search is open blanks both lines.
  FakeTerminal aborted("\x12\x04", true);
  ASSERT_EQ(Show(RunPasswordPrompt(aborted)), "error ^D");
  EXPECT_EQ(aborted.written(), kHide + FirstDrawing(m) + Redraw(m) + SearchLine(m) + two_lines +
                                   "\x1b[2K\r\n" + kShow);
}

}  // namespace
}  // namespace crv::prompt
