/*
 * Feeds byte strings to ConsoleRenderer and compares the resulting actions, order included. One
 * test gives each sequence whole to a fresh renderer; the other passes pieces through a single
 * renderer to check what it carries from call to call.
 */
#include "platform/windows/console_renderer.h"

#include <gtest/gtest.h>

namespace crv::platform {
namespace {

using Kind = ConsoleAction::Kind;

// Text, Attr and Do build the expected actions, leaving unused fields at the empty or zero values
// that the equality comparison also covers.
ConsoleAction Text(std::string text) { return {Kind::kText, std::move(text), 0}; }
ConsoleAction Attr(unsigned value) { return {Kind::kAttribute, "", value}; }
ConsoleAction Do(Kind kind, unsigned value = 0) { return {kind, "", value}; }

TEST(ConsoleRenderer, SequencesOfThePrompt) {
  struct Case {
    const char* name;
    std::string bytes;
    std::vector<ConsoleAction> want;
  } cases[] = {
      {"bold green icon",
       "\x1b[1m\x1b[32mv\x1b[0m ",
       {Attr(0x0F), Attr(0x0A), Text("v"), Attr(0x07), Text(" ")}},
      {"faint is grey", "\x1b[2mx", {Attr(0x07), Text("x")}},
      {"colours in their bright form",
       "\x1b[30m\x1b[31m\x1b[34m\x1b[37m\x1b[38m",
       {Attr(0x08), Attr(0x0C), Attr(0x09), Attr(0x0F), Attr(0x07)}},
      {"erase drawn line and redraw",
       "\x1b[1A\x1b[2K\r\x1b[2K\rab\n",
       {Do(Kind::kCursorUp, 1), Do(Kind::kEraseLine), Text("\r"), Do(Kind::kEraseLine),
        Text("\rab\n")}},
      {"moves with and without a number",
       "\x1b[B\x1b[3C\x1b[12D",
       {Do(Kind::kCursorDown, 1), Do(Kind::kCursorRight, 3), Do(Kind::kCursorLeft, 12)}},
      {"clear screen", "\x1b[H\x1b[J", {Do(Kind::kCursorHome), Do(Kind::kEraseBelow)}},
      // Hiding the cursor is not recognised: it is absorbed into the next
      // recognised sequence, which acts.
      {"hide cursor absorbed", "\x1b[?25l\x1b[2K\rx", {Do(Kind::kEraseLine), Text("\rx")}},
      {"absorbed up to a colour", "\x1b[?25lab\x1b[1mc", {Attr(0x0F), Text("c")}},
      {"mask and edit mark", "**\xe2\x96\x88", {Text("**\xe2\x96\x88")}},
      {"bell is text", "\a", {Text("\a")}},
  };
  for (const Case& c : cases) {
    // A new renderer for each row, as a sequence left absorbing would swallow the start of the
    // next one.
    ConsoleRenderer renderer;
    EXPECT_EQ(renderer.Feed(c.bytes), c.want) << c.name;
  }
}

// The order of the calls matters, since each begins in the state the one before left behind.
TEST(ConsoleRenderer, PiecesSplitAcrossWrites) {
  ConsoleRenderer renderer;
  EXPECT_EQ(renderer.Feed("a\x1b["), std::vector<ConsoleAction>{Text("a")});
  EXPECT_EQ(renderer.Feed("1"), std::vector<ConsoleAction>{});
  // The m completes the "1" of the write before, and the two bytes after b wait for their third.
  EXPECT_EQ(renderer.Feed("mb\xe2\x96"), (std::vector<ConsoleAction>{Attr(0x0F), Text("b")}));
  EXPECT_EQ(renderer.Feed("\x88"), std::vector<ConsoleAction>{Text("\xe2\x96\x88")});
  // The show-cursor request at the very end waits, absorbed, for more.
  EXPECT_EQ(renderer.Feed("\x1b[?25h"), std::vector<ConsoleAction>{});
  // The x is lost to the absorbing, which ends at the m; the 0 just before it sets grey.
  EXPECT_EQ(renderer.Feed("x\x1b[0m"), std::vector<ConsoleAction>{Attr(0x07)});
}

}  // namespace
}  // namespace crv::platform
