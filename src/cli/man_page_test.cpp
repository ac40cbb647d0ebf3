/*
 * Builds a small command tree, renders its manual page as one string and compares pieces of that
 * string with literal troff. The fixture prepares a fresh tree for each test, and its page helper
 * adds fixed program texts before rendering, so the tests share inputs but no state. Because the
 * comparisons are byte for byte, a change in escaping, spacing, flag order or command order shows
 * up here.
 */
#include "cli/man_page.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <sstream>

#include "cli/execute.h"

namespace crv::cli {
namespace {

// Attached but never called by these tests. A command that is not runnable would be listed as its
// path plus "[command]" instead of its use line.
Result<int> Nothing(CommandNode&, const std::vector<std::string>&) { return 0; }

// Keeps empty lines in the middle, but the line end that closes the text adds no empty last entry.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// A tree whose texts hold everything troff would misread: a leading dot and
// quote, backslashes, hyphens, double quotes, a tab-indented command line.
class ManPageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The version appears in the page header and also makes the root receive its automatic version
    // flag.
    root_.SetVersion("2.0");
    // Being in the persistent set is what earns a root flag the "accepted by every command" note.
    root_.PersistentSet().AddSwitch("debug", 'd', false, "output extra debugging");
    auto run = std::make_unique<CommandNode>(
        "run <file> [options...]", "Run a file",
        ".profile is read first.\n'Quoted' lines too, from C:\\dir.\n\n"
        "Example:\n\n\ttool run \"a b\" --fast\n\tcat x | tool run -\n\nThat is all.");
    run->AddAlias("r").SetHandler(Nothing);
    run->LocalSet().AddSwitch("dry-run", 'n', false, "show, do not run");
    root_.AddChild(std::move(run));
    // It has a handler like the listed commands, so being hidden is what keeps it off the page.
    auto secret = std::make_unique<CommandNode>("secret", "Never shown");
    secret->SetHidden(true).SetHandler(Nothing);
    root_.AddChild(std::move(secret));
    // Must follow the AddChild calls: a root without children gets neither the help nor the
    // completion command.
    PrepareTree(root_, {});
  }

  std::string Page() {
    ManPageText text;
    text.description = {"Does things.", ".starts with a dot"};
    text.sections = {{"ENVIRONMENT", {"Empty counts as unset."}, {{"TOOL_HOME", "Where -x goes."}}},
                     {"EXIT STATUS", {}, {{"0", "Fine."}, {"1", "Not fine."}}}};
    return ManPage(root_, text);
  }

  CommandNode root_{"tool", "A tool"};
};

// Every line troff takes as a request must be one the page means to write;
// anything else is a text line that escaped badly.
TEST_F(ManPageTest, OnlyItsOwnRequestsStartALine) {
  const std::set<std::string> requests = {".TH", ".SH", ".SS", ".PP", ".TP",
                                          ".RS", ".RE", ".nf", ".fi"};
  for (const std::string& line : Lines(Page())) {
    // The empty test comes first because line[0] is read next. Troff takes both a dot and a single
    // quote at the start of a line as control characters.
    if (line.empty() || (line[0] != '.' && line[0] != '\'')) continue;
    // Without a blank, find gives npos and the whole line is the request, as with ".PP". An
    // unescaped ".profile is read first." would yield ".profile" and fail.
    EXPECT_TRUE(requests.contains(line.substr(0, line.find(' ')))) << line;
  }
}

TEST_F(ManPageTest, HeaderNameAndSynopsisFollowTheTree) {
  const std::string page = Page();
  EXPECT_TRUE(page.starts_with(".TH \"TOOL\" 1 \"\" \"tool 2.0\" \"User Commands\"\n")) << page;
  // lexgrog and whatis read the NAME line as "name \- summary".
  EXPECT_NE(page.find(".SH NAME\ntool \\- A tool\n"), std::string::npos) << page;
  // Only the path is bold: "tool run" is 8 characters, and the use line from index 8 on follows in
  // the normal font.
  EXPECT_NE(page.find("\\fBtool run\\fR <file> [options...] [flags]\n"), std::string::npos) << page;
  EXPECT_NE(page.find(".SH SYNOPSIS\n.nf\n\\fBtool\\fR [command]\n"), std::string::npos) << page;
  EXPECT_NE(page.find("\\fBtool help\\fR [command] [flags]\n"), std::string::npos) << page;
  EXPECT_NE(page.find("\\fBtool completion\\fR [command]\n"), std::string::npos) << page;
  EXPECT_EQ(page.find("secret"), std::string::npos) << "a hidden command is listed";
}

TEST_F(ManPageTest, CommandEntryHasItsUseLineAliasesFlagsAndTexts) {
  const std::string page = Page();
  const size_t entry = page.find(".SS \"tool run <file> [options...] [flags]\"\n");
  ASSERT_NE(entry, std::string::npos) << page;
  // Cuts at the next section, not the next command, so this holds one entry only while "run" is
  // the last command listed. A command sorted after it would end up in the compared text.
  const std::string run = page.substr(entry, page.find(".SH", entry) - entry);
  EXPECT_EQ(run,
            ".SS \"tool run <file> [options...] [flags]\"\n"
            ".PP\nRun a file\n"
            ".PP\n"
            "\\&.profile is read first.\n"
            "\\&'Quoted' lines too, from C:\\(rsdir.\n"
            ".PP\n"
            "Example:\n"
            ".PP\n.RS 4\n.nf\n"
            "tool run \\(dqa b\\(dq \\-\\-fast\n"
            "cat x | tool run \\-\n"
            ".fi\n.RE\n"
            ".PP\n"
            "That is all.\n"
            ".PP\n"
            "Aliases: \\fBr\\fR\n"
            ".PP\n"
            "Flags:\n"
            ".TP\n\\fB\\-n\\fR, \\fB\\-\\-dry\\-run\\fR\nshow, do not run\n"
            ".TP\n\\fB\\-h\\fR, \\fB\\-\\-help\\fR\nhelp for run\n");
}

// The completion help's platform headings ("#### Linux:") are sub-headings
// of the entry, never text with the marks in it.
TEST_F(ManPageTest, HeadingLinesBecomeSubHeadings) {
  auto load = std::make_unique<CommandNode>(
      "load", "Load it",
      "Once:\n\n#### Linux:\n\n\ttool load > /etc/x\n\n#### macOS:\n\n\ttool load\n");
  load->SetHandler(Nothing);
  root_.AddChild(std::move(load));
  // The new child came after the fixture's own call, so this one puts the help command behind it
  // again.
  PrepareTree(root_, {});
  const std::string page = Page();
  const size_t entry = page.find(".SS \"tool load [flags]\"\n");
  ASSERT_NE(entry, std::string::npos) << page;
  // Stops before the flags to compare the texts alone; "load" has no alias, so nothing else comes
  // between.
  const std::string load_entry = page.substr(entry, page.find(".PP\nFlags:", entry) - entry);
  EXPECT_EQ(load_entry,
            ".SS \"tool load [flags]\"\n"
            ".PP\nLoad it\n"
            ".PP\nOnce:\n"
            ".PP\n\\fBLinux:\\fR\n"
            ".PP\n.RS 4\n.nf\ntool load > /etc/x\n.fi\n.RE\n"
            ".PP\n\\fBmacOS:\\fR\n"
            ".PP\n.RS 4\n.nf\ntool load\n.fi\n.RE\n");
  // Searches the whole page, so the completion commands' help texts are covered too.
  EXPECT_EQ(page.find("####"), std::string::npos) << page;
}

TEST_F(ManPageTest, OptionsMarkTheFlagsEveryCommandTakes) {
  const std::string page = Page();
  EXPECT_NE(page.find(".SH OPTIONS\n"
                      ".TP\n\\fB\\-d\\fR, \\fB\\-\\-debug\\fR\n"
                      "output extra debugging (accepted by every command)\n"
                      ".TP\n\\fB\\-h\\fR, \\fB\\-\\-help\\fR\nhelp for tool\n"
                      ".TP\n\\fB\\-v\\fR, \\fB\\-\\-version\\fR\nversion for tool\n"),
            std::string::npos)
      << page;
}

TEST_F(ManPageTest, NestedCommandsAndTheProgramsSectionsFollow) {
  const std::string page = Page();
  const size_t group = page.find(".SS \"tool completion [command]\"\n");
  const size_t child = page.find(".SS \"tool completion bash\"\n");
  const size_t help = page.find(".SS \"tool help [command] [flags]\"\n");
  ASSERT_NE(group, std::string::npos) << page;
  // A command's children are written before its next sibling, so "bash" falls between "completion"
  // and "help".
  EXPECT_LT(group, child);
  EXPECT_LT(child, help);
  EXPECT_NE(page.find("\\fB\\-\\-no\\-descriptions\\fR\ndisable completion descriptions\n"),
            std::string::npos);
  // Matching the end of the page also proves that nothing follows the last section. "EXIT STATUS"
  // has no paragraphs, so its first item comes straight after the heading.
  EXPECT_TRUE(
      page.ends_with(".SH \"ENVIRONMENT\"\n.PP\nEmpty counts as unset.\n"
                     ".TP\n\\fBTOOL_HOME\\fR\nWhere \\-x goes.\n"
                     ".SH \"EXIT STATUS\"\n"
                     ".TP\n\\fB0\\fR\nFine.\n.TP\n\\fB1\\fR\nNot fine.\n"))
      << page;
  EXPECT_NE(page.find(".SH DESCRIPTION\n.PP\nDoes things.\n.PP\n\\&.starts with a dot\n"),
            std::string::npos);
}

}  // namespace
}  // namespace crv::cli
