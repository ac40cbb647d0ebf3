/*
 * Exercises the middle-cutting function on its own through a table, then the status line against a
 * fake system whose log records what its console draws. Two of the tests give the line a stream
 * buffer that writes its flushes into that same log, so one ordered list shows both the drawings
 * and what was flushed before them.
 */
#include "cmd/status_line.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "platform/testing/fake_system.h"

namespace crv::cmd {
namespace {

// At width 21, 18 characters are kept beside the dots, nine at either end. An odd count favours
// the head: width 10 keeps 7, four and three, and width 4 keeps one and no tail. At 3 or less
// there is no room for dots and text, so the start alone remains.
TEST(ElideMiddleTest, KeepsBothEndsWithinTheWidth) {
  struct Case {
    std::string text;
    size_t width;
    std::string elided;
  } cases[] = {
      {"Packing: 3 of 40 files", 40, "Packing: 3 of 40 files"},
      {"Packing: 3 of 40 files", 22, "Packing: 3 of 40 files"},
      {"Packing: 3 of 40 files", 21, "Packing: ... 40 files"},
      {"Packing: 3 of 40 files", 10, "Pack...les"},
      {"Packing: 3 of 40 files", 4, "P..."},
      {"Packing: 3 of 40 files", 3, "Pac"},
      {"Packing: 3 of 40 files", 0, ""},
      {"", 5, ""},
      // Characters, not bytes, are counted, and none is cut in two.
      {"\xC3\xA9t\xC3\xA9 \xE2\x86\x92 ok", 8, "\xC3\xA9t\xC3\xA9 \xE2\x86\x92 ok"},
      {"\xC3\xA9t\xC3\xA9 \xE2\x86\x92 ok", 7, "\xC3\xA9t...ok"},
      {"\xC3\xA9t\xC3\xA9 \xE2\x86\x92 ok", 2, "\xC3\xA9t"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ElideMiddle(c.text, c.width), c.elided) << c.text << " in " << c.width;
  }
}

// Standard output whose flushes are logged with the console's drawing, so a
// test sees whether the command's own text came first.
class LoggedFlushes : public std::stringbuf {
 public:
  explicit LoggedFlushes(std::vector<std::string>* log) : log_(log) {}

 protected:
  // Flushing the stream ends here; a result of -1 would mark the stream bad.
  int sync() override {
    log_->push_back("flush");
    return 0;
  }

 private:
  std::vector<std::string>* log_;
};

TEST(StatusLineTest, DrawsFittedLinesAndTakesThemAway) {
  platform::FakeSystem system;
  system.status_columns = 12;
  LoggedFlushes flushes(&system.status_log);
  std::ostream out(&flushes);
  {
    // The inner scope destroys the line before the log is compared, so the destructor's clear is
    // counted.
    StatusLine line(system, out);
    ASSERT_TRUE(line.Live());
    line.Clear();  // nothing shown yet
    line.Show("Packing: 3 of 40 files");
    line.Show("Packing: 3 of 40 files");
    line.Show("Short");
    line.Clear();
    line.Clear();
    line.Show("Left shown");
  }  // and taken away at the end
  // Twelve columns leave 11 characters: 8 kept, four at either end. The repeated text and the
  // second clear add nothing, not even a flush.
  const std::vector<std::string> expected = {
      "flush", "show Pack...iles", "flush", "show Short", "clear",
      "flush", "show Left shown",  "clear"};
  EXPECT_EQ(system.status_log, expected);
}

TEST(StatusLineTest, ATerminalThatDoesNotSayItsWidthCountsAsEightyColumns) {
  platform::FakeSystem system;
  system.status_columns = 0;
  std::ostringstream out;
  StatusLine line(system, out);
  line.Show(std::string(100, 'x'));
  // This plain stream logs no flush, so the drawing is the sole entry.
  ASSERT_EQ(system.status_log.size(), 1u);
  EXPECT_EQ(system.status_log[0].size(), std::string("show ").size() + 79);
}

TEST(StatusLineTest, NothingIsDrawnOffATerminalOrOnADumbOne) {
  struct Case {
    const char* name;
    std::optional<int> columns;
    std::optional<std::string> term;
  } cases[] = {
      {"not a terminal", std::nullopt, "xterm"},
      {"dumb terminal", 80, "dumb"},
  };
  for (const Case& c : cases) {
    platform::FakeSystem system;
    system.status_columns = c.columns;
    // Each case has one reason to stay silent: the first has a capable terminal type, the second a
    // width.
    if (c.term) system.variables["TERM"] = *c.term;
    LoggedFlushes flushes(&system.status_log);
    std::ostream out(&flushes);
    StatusLine line(system, out);
    EXPECT_FALSE(line.Live()) << c.name;
    line.Show("Packing");
    line.Clear();
    EXPECT_EQ(system.status_log, std::vector<std::string>{}) << c.name;
  }
}

}  // namespace
}  // namespace crv::cmd
