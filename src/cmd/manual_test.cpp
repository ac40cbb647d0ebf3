#include "cmd/manual.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cmd/testing/fake_program.h"

namespace crv::cmd {
namespace {

using Words = std::vector<std::string>;

struct Outcome {
  int status;
  std::string out, err;
  std::string version;  // of the tree that ran
};

// One run of the program's tree, with the manual command attached as the
// program's start does.
Outcome RunProgram(const Words& words) {
  FakeProgram program;
  const int status = program.Run(words);
  return {status, program.out, program.err, program.root->Version()};
}

TEST(ManualTest, TheHiddenCommandWritesThePage) {
  const Outcome run = RunProgram({"__manpage"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");
  EXPECT_TRUE(run.out.starts_with(".TH \"CRV\" 1 \"\" \"crv " + run.version)) << run.out;
  for (const char* part : {".SH NAME\ncrv \\- Corvela CLI\n", ".SH DESCRIPTION\n", ".SH OPTIONS\n",
                           ".SH COMMANDS\n", ".SS \"crv push <project> [flags]\"\n",
                           ".SH \"ENVIRONMENT\"\n", "\\fBCRV_COMPLETION_DESCRIPTIONS\\fR",
                           ".SH \"FILES\"\n", ".SH \"EXIT STATUS\"\n", ".SH \"EXAMPLES\"\n"}) {
    EXPECT_NE(run.out.find(part), std::string::npos) << part;
  }
  EXPECT_EQ(run.out.find("__manpage"), std::string::npos) << "the page lists its own command";
}

// What a user looks for in a manual: where to go next, how to report a
// bug, every exit status, which stream gets what, and the job's recipe.
TEST(ManualTest, ThePageAnswersAUsersQuestions) {
  const Outcome run = RunProgram({"__manpage"});
  ASSERT_EQ(run.status, 0);
  for (const char* part :
       {".SH \"SEE ALSO\"\n", ".SH \"REPORTING BUGS\"\n", ".SH \"USING CRV IN CI AND SCRIPTS\"\n",
        "CRV_DEBUG=http", "130 for Ctrl\\-C", ".TP\n\\fBCRV_DEBUG\\fR\n",
        "Standard error carries command\\-line errors", "installs corvela as another name",
        "authorization.js"}) {
    EXPECT_NE(run.out.find(part), std::string::npos) << part;
  }
  // The completion help's platform headings are headings, not text.
  EXPECT_EQ(run.out.find("####"), std::string::npos);
  EXPECT_NE(run.out.find(".PP\n\\fBLinux:\\fR\n"), std::string::npos);
}

// The command exists only in the run that starts with its name: everything
// the program printed before stays as it was.
TEST(ManualTest, OtherRunsNeverSeeIt) {
  const Outcome root_help = RunProgram({});
  EXPECT_EQ(root_help.out.find("__manpage"), std::string::npos);
  const Outcome candidates = RunProgram({"__complete", "__"});
  EXPECT_EQ(candidates.out, ":4\n");
  const Outcome later = RunProgram({"--debug", "__manpage"});
  EXPECT_EQ(later.status, 1);
  EXPECT_EQ(later.out, "unknown command \"__manpage\" for \"crv\"\n");
  const Outcome with_argument = RunProgram({"__manpage", "extra"});
  EXPECT_EQ(with_argument.status, 1);
  EXPECT_EQ(with_argument.out, "unknown command \"extra\" for \"crv __manpage\"\n");
}

}  // namespace
}  // namespace crv::cmd
