/*
 * Checks the rule that tells text from binary, the guard that applies it to a stream of writes,
 * and the generate command with the guard in place. The guard tests put a TerminalGuard in front
 * of a RecordingOutput and compare what was committed with what went in. Guarded is their shared
 * path: it cuts a file into pieces, writes them, commits, and copies the results out before both
 * objects go away. The last test runs whole command lines through FakeProgram, which brings in the
 * exit status and the message on standard error.
 */
#include "cmd/terminal_guard.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cmd/testing/fake_program.h"
#include "codec/base64.h"
#include "config/store.h"
#include "generator/testing/recording_output.h"
#include "platform/path.h"

namespace crv::cmd {
namespace {

TEST(TerminalGuardTest, TextIsTheFirst4KiBWithoutNulAndInValidUtf8) {
  struct Case {
    const char* name;
    std::string start;
    // The last two rows hold the same bytes and differ only here: E2 82 opens a three-byte
    // sequence, invalid if the file ends there but set aside if more may follow.
    bool whole;
    bool text;
  } cases[] = {
      {"empty", "", true, true},
      {"ASCII with line ends", "a\tb\r\nc\n", true, true},
      {"UTF-8", "caf\xC3\xA9 \xE2\x82\xAC", true, true},
      {"a NUL", std::string("a\0b", 3), true, false},
      {"a zip's head", std::string("PK\x03\x04\x14\x00", 6), true, false},
      {"a lone continuation byte", "a\x80", true, false},
      {"an overlong form", "\xC0\xAF", true, false},
      {"a sequence cut at the end of the file", "a\xE2\x82", true, false},
      {"a sequence cut where the judging stops", "a\xE2\x82", false, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(LooksLikeText(c.start, c.whole), c.text) << c.name;
  }
}

struct Outcome {
  std::string committed;
  std::vector<std::string> log;
  bool withheld;
};

// Writes `file` in pieces of `piece` bytes through a guard, then commits.
Outcome Guarded(const std::string& file, size_t piece) {
  generator::RecordingOutput inner;
  TerminalGuard guard(inner);
  // `piece` must be above zero, or the loop would not advance.
  for (size_t at = 0; at < file.size(); at += piece) {
    EXPECT_TRUE(guard.Write(std::string_view(file).substr(at, piece)));
  }
  // Commit succeeds for a withheld file too, so only Withheld() tells the two outcomes apart.
  EXPECT_TRUE(guard.Commit());
  return {inner.committed, inner.log, guard.Withheld()};
}

TEST(TerminalGuardTest, TextPassesWhateverItsLengthAndPieces) {
  const std::string small = "Generated 3 files.\n";
  std::string large;
  while (large.size() < 3 * TerminalGuard::kJudgedBytes) large += "line \xC3\xA9 of text\n";
  // Each size meets the 4096-byte limit differently: with 7, the 586th write straddles it (585 * 7
  // = 4095, so one more byte is judged), while 100000 takes the large file in one write.
  for (size_t piece : {size_t{1}, size_t{7}, size_t{4096}, size_t{100000}}) {
    for (const std::string* file : std::vector<const std::string*>{&small, &large}) {
      const Outcome outcome = Guarded(*file, piece);
      EXPECT_TRUE(outcome.committed == *file) << piece;
      EXPECT_EQ(outcome.log, std::vector<std::string>{"commit"}) << piece;
      EXPECT_FALSE(outcome.withheld) << piece;
    }
  }
}

// Binary found in the first 4 KiB: what was held goes and nothing is
// written; binary later on is not looked for.
TEST(TerminalGuardTest, BinaryIsWithheldAndNotKept) {
  const std::string zip = std::string("PK\x03\x04\x14\x00\x08\x00", 8) + std::string(20000, 'z');
  // The NUL lands at offset 4096, the first byte not judged. In pieces of 1000 it arrives in the
  // fifth write, of which only the first 96 bytes are judged.
  std::string late_nul(TerminalGuard::kJudgedBytes, 'a');
  late_nul += std::string("\0tail", 5);
  for (size_t piece : {size_t{1}, size_t{1000}, size_t{100000}}) {
    const Outcome binary = Guarded(zip, piece);
    EXPECT_TRUE(binary.withheld) << piece;
    EXPECT_TRUE(binary.committed.empty()) << piece;
    // One discard only: once the file is known to be binary, later writes return early and Commit
    // does not discard again.
    EXPECT_EQ(binary.log, std::vector<std::string>{"discard"}) << piece;

    const Outcome text = Guarded(late_nul, piece);
    EXPECT_FALSE(text.withheld) << piece;
    EXPECT_TRUE(text.committed == late_nul) << piece;
  }
  // A short binary file is judged whole when it ends.
  const Outcome short_binary = Guarded(std::string("\x89PNG\r\n\x1a\n", 8), 3);
  // Eight bytes never fill the judged 4096, so the verdict falls in Commit: 0x89 cannot start a
  // UTF-8 sequence.
  EXPECT_TRUE(short_binary.withheld);
  EXPECT_EQ(short_binary.committed, "");
}

// When the answer starts the file over, the judging starts over too.
TEST(TerminalGuardTest, ADiscardStartsTheJudgingAgain) {
  generator::RecordingOutput inner;
  TerminalGuard guard(inner);
  // More than 4096 bytes, so the guard has already decided on binary before the Discard.
  ASSERT_TRUE(guard.Write(std::string(5000, '\0')));
  ASSERT_TRUE(guard.Discard());
  ASSERT_TRUE(guard.Write("plain text\n"));
  ASSERT_TRUE(guard.Commit());
  EXPECT_FALSE(guard.Withheld());
  EXPECT_EQ(inner.committed, "plain text\n");
}

TEST(TerminalGuardTest, TheMessageGivesTheCommandToTypeAgain) {
  EXPECT_EQ(WithheldMessage({"generate", "shop", "java", "spring"}, "PK\x03\x04\x14"),
            "Not writing the generated file to the terminal: it is binary. Redirect it to a file, "
            "for example:\n   crv generate shop java spring > out.zip\n");
  // The empty word needs its quotes, or the shell would drop it.
  EXPECT_EQ(WithheldMessage({"generate", "my shop", "c++", "x", "name=it's", ""}, "\x89PNG"),
            "Not writing the generated file to the terminal: it is binary. Redirect it to a file, "
            "for example:\n   crv generate 'my shop' c++ x 'name=it'\\''s' '' > out.bin\n");
}

// Through the program's tree: only a binary file meant for a terminal is
// held back; a pipe or a file gets every byte as before.
TEST(TerminalGuardTest, GenerateOntoATerminal) {
  // The literal is split because "d" and "a" are hex digits and would be read as part of the \x00
  // escape.
  const std::string zip(
      "PK\x03\x04\x14\x00\x08\x00"
      "data",
      12);
  struct Case {
    const char* name;
    std::string file;
    bool terminal;
    int status;
    std::string out, err;
  } cases[] = {
      {"binary to a terminal", zip, true, 1, "",
       "Not writing the generated file to the terminal: it is binary. Redirect it to a file, for "
       "example:\n   crv generate shop java spring name=x > out.zip\n"},
      {"text to a terminal", "3 files made\n", true, 0, "3 files made\n", ""},
      {"binary to a pipe", zip, false, 0, zip, ""},
  };
  for (const Case& c : cases) {
    FakeProgram program;
    program.system.home = platform::JoinPath({"/home", "u"});
    program.system.variables = {{"CRV_GENERATOR_HOST", "gen-{server}.test"}};
    program.system.output_terminal = c.terminal;
    const config::ProjectConfigWithPush pushed{
        "U1",      "eu",    "shop",
        "main.mm", "/maps", config::PushResponse{std::vector<config::PushResult>{{"map", "M1"}}}};
    ASSERT_TRUE(program.Store().SaveProjectConfigWithPush(
        config::ProjectName::Parse("shop").value(), pushed));
    program.network.outcome = net::HttpResponse{
        200, "200 OK",
        R"({"results":[{"type":"base64","content":")" + codec::EncodeBase64(c.file) + "\"}]}"};
    EXPECT_EQ(program.Run({"generate", "shop", "java", "spring", "name=x"}), c.status) << c.name;
    EXPECT_TRUE(program.out == c.out) << c.name;
    EXPECT_EQ(program.err, c.err) << c.name;
  }
}

}  // namespace
}  // namespace crv::cmd
