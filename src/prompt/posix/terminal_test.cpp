// The prompt on a real pseudo-terminal: raw mode, no echo, the exact bytes
// that reach the terminal, and the mode put back on every path.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <string>

#include "platform/posix/terminal_fds.h"
#include "prompt/password_prompt.h"

namespace crv::platform {
namespace {

using namespace std::chrono_literals;

// The full block U+2588 in UTF-8, shown at the edit position. At the end of the input it takes a
// cell of its own; elsewhere it covers a star, so "abc" with the position on b shows as star,
// block, star.
const std::string kMark = "\xe2\x96\x88";
const std::string kShow = "\x1b[?25h";

// What the terminal shows: the prompt's own bytes, with its line feeds
// turned into CR LF by the terminal's output processing.
std::string OnScreen(std::string bytes) {
  std::string out;
  for (char ch : bytes) {
    if (ch == '\n') out += '\r';
    out += ch;
  }
  return out;
}

// Each drawing ends in a line feed, which leaves the cursor one line below, so a later one first
// goes up and erases the old text. The first has nothing above it to erase.
std::string Drawing(const std::string& echo, bool first = false) {
  return std::string(first ? "" : "\x1b[1A\x1b[2K\r") + "\x1b[2K\r\x1b[1m\x1b[32mv\x1b[0m " +
         "\x1b[1mWhat's your password\x1b[0m\x1b[1m:\x1b[0m " + echo + "\n";
}
const std::string kStart = "\x1b[?25l" + Drawing(kMark, true);
std::string Final(int stars) {
  return "\x1b[1A\x1b[2K\r\x1b[2K\r\x1b[2mWhat's your password\x1b[0m\x1b[2m:\x1b[0m " +
         std::string(stars, '*') + "\n" + kShow;
}
// A cancelled prompt wipes its line, so not even the number of typed characters stays on the
// screen.
const std::string kBlank = "\x1b[1A\x1b[2K\r\x1b[2K\r\n" + kShow;

std::string Show(const Result<std::string>& result) {
  return result ? "text " + *result : "error " + result.error().message;
}

class PtyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // O_NOCTTY keeps the pair from becoming the controlling terminal of the test process.
    master_ = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master_, 0);
    ASSERT_EQ(grantpt(master_), 0);
    ASSERT_EQ(unlockpt(master_), 0);
    slave_ = open(ptsname(master_), O_RDWR | O_NOCTTY);
    ASSERT_GE(slave_, 0);
    ASSERT_EQ(tcgetattr(slave_, &before_), 0);
    // Echo must be on beforehand, or finding the mode unchanged later would say nothing about
    // echo.
    ASSERT_TRUE(before_.c_lflag & ECHO);
  }
  void TearDown() override {
    // TearDown also runs after a failed assertion in SetUp; -1 marks a descriptor that was never
    // opened.
    if (slave_ >= 0) close(slave_);
    if (master_ >= 0) close(master_);
  }

  // Reads what the terminal shows until `wanted` has arrived at the end, or
  // until nothing more comes for a while.
  std::string ReadScreen(const std::string& wanted = "") {
    std::string out;
    auto deadline = std::chrono::steady_clock::now() + 10s;
    while (std::chrono::steady_clock::now() < deadline) {
      if (!wanted.empty() && out.ends_with(wanted)) break;
      struct pollfd p {
        master_, POLLIN, 0
      };
      // With nothing to wait for, 200 ms of silence ends the reading; otherwise a silent second
      // only leads to another look at the 10 s deadline.
      if (poll(&p, 1, wanted.empty() ? 200 : 1000) <= 0) {
        if (wanted.empty()) break;
        continue;
      }
      char buffer[4096];
      ssize_t n = read(master_, buffer, sizeof buffer);
      if (n <= 0) break;
      out.append(buffer, static_cast<size_t>(n));
    }
    return out;
  }

  void Type(const std::string& keys) {
    ASSERT_EQ(write(master_, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
  }

  void ExpectModeRestored() {
    struct termios now {};
    ASSERT_EQ(tcgetattr(slave_, &now), 0);
    EXPECT_EQ(now.c_lflag, before_.c_lflag);
    EXPECT_EQ(now.c_iflag, before_.c_iflag);
    EXPECT_EQ(now.c_oflag, before_.c_oflag);
  }

  int master_ = -1;
  int slave_ = -1;
  struct termios before_ {};
};

// In the second case each of the nine keys causes one drawing. After "abc" and two lefts the
// position is on b, backspace removes a, right moves on to c, and up changes nothing. A bell
// precedes the drawings for backspace and up, and "bc" is left.
TEST_F(PtyTest, TypedKeysAreMaskedAndTheModeIsRestored) {
  const std::string m = kMark;
  struct Case {
    const char* name;
    std::string keys;
    std::string drawn;  // after the first drawing
    std::string result;
  } cases[] = {
      {"enter at once", "\r", Drawing(m) + Final(0), "text "},
      {"type, arrows, backspace", "abc\x1b[D\x1b[D\x7f\x1b[C\x1b[A\r",
       Drawing("*" + m) + Drawing("**" + m) + Drawing("***" + m) + Drawing("**" + m) +
           Drawing("*" + m + "*") + "\a" + Drawing(m + "*") + Drawing("*" + m) + "\a" +
           Drawing("*" + m) + Drawing("*" + m) + Final(2),
       "text bc"},
      {"ctrl-c", "pw\x03", Drawing("*" + m) + Drawing("**" + m) + kBlank, "error ^C"},
      {"ctrl-d", "pw\x04", Drawing("*" + m) + Drawing("**" + m) + kBlank, "error ^D"},
  };
  for (const Case& c : cases) {
    auto prompt = std::async(std::launch::async, [this] {
      auto terminal = OpenTerminalOnFds(slave_, slave_);
      return prompt::RunPasswordPrompt(*terminal);
    });
    // Typing waits for the first drawing, because keys sent before raw mode would be echoed by the
    // terminal and mix with the expected bytes.
    EXPECT_EQ(ReadScreen(OnScreen(kStart)), OnScreen(kStart)) << c.name;
    Type(c.keys);
    ASSERT_EQ(prompt.wait_for(10s), std::future_status::ready) << c.name;
    EXPECT_EQ(Show(prompt.get()), c.result) << c.name;
    // Reads until silence rather than up to the expected end, so surplus bytes fail too and none
    // are left for the next case.
    EXPECT_EQ(ReadScreen(), OnScreen(c.drawn)) << c.name;
    ExpectModeRestored();
  }
}

TEST_F(PtyTest, InputFromANonTerminalEndsAtOnce) {
  int null_fd = open("/dev/null", O_RDONLY);
  ASSERT_GE(null_fd, 0);
  auto terminal = OpenTerminalOnFds(null_fd, slave_);
  // End of file on the input counts as Ctrl-D, so no key is needed and the prompt can run on the
  // test's own thread.
  EXPECT_EQ(Show(prompt::RunPasswordPrompt(*terminal)), "error ^D");
  close(null_fd);
  EXPECT_EQ(ReadScreen(), OnScreen(kStart + kBlank));
}

TEST_F(PtyTest, ASignalDuringThePromptRestoresTheTerminal) {
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    auto terminal = OpenTerminalOnFds(slave_, slave_);
    (void)prompt::RunPasswordPrompt(*terminal);
    // Leaves without running the parent's exit handlers or the rest of the test in the child. It
    // also makes a prompt that returns normally fail the WIFSIGNALED check below.
    _exit(0);
  }
  EXPECT_EQ(ReadScreen(OnScreen(kStart)), OnScreen(kStart));
  struct termios raw {};
  ASSERT_EQ(tcgetattr(slave_, &raw), 0);
  // The mode belongs to the terminal, not to a process, so the parent sees what the child has set.
  EXPECT_EQ(raw.c_lflag & (ECHO | ICANON | ISIG), 0u);

  ASSERT_EQ(kill(child, SIGTERM), 0);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  // The child must die of the signal itself, not exit with a status after cleaning up.
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
  EXPECT_EQ(ReadScreen(), kShow);
  ExpectModeRestored();
}

TEST_F(PtyTest, OnlyOnePromptHoldsTheTerminal) {
  auto first = OpenTerminalOnFds(slave_, slave_);
  auto second = OpenTerminalOnFds(slave_, slave_);
  ASSERT_TRUE(first->EnterRawMode(""));
  EXPECT_FALSE(second->EnterRawMode(""));
  first.reset();  // the destructor puts the mode back
  ExpectModeRestored();
  // The refusal lasted only while the first object held the terminal.
  EXPECT_TRUE(second->EnterRawMode(""));
  second->RestoreMode();
  ExpectModeRestored();
}

}  // namespace
}  // namespace crv::platform
