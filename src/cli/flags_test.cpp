/*
 * Drives FlagTable from command words to results and printed text, reading back the parse outcome,
 * the positional words and the value each switch ends with. A table of word lists covers
 * spellings, groups, the "--" separator and the exact error messages, each run on a newly built
 * set because values stay in the flags once set. The remaining tests cover how sets share a flag
 * and how usage lines are aligned. The expected strings are compared whole, so a change of
 * wording, quoting or spacing shows up as a failure here.
 */
#include "cli/flags.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace crv::cli {
namespace {

// The root's flags as a run sees them: debug, help and version.
struct RootFlags {
  FlagTable table;
  // The definition order debug, help, version is also the byte order of the names, so the usage
  // text expected further down lists them the same way.
  RootFlags() {
    table.AddSwitch("debug", 'd', false, "output extra debugging");
    table.AddSwitch("help", 'h', false, "help for crv");
    table.AddSwitch("version", 'v', false, "version for crv");
  }
};

// One parse with all it should leave behind. `debug` and `help` hold the expected switch values
// after the parse, whether it succeeds or fails.
struct ParseCase {
  const char* name;
  std::vector<std::string> words;
  std::string error;  // empty: the parse succeeds
  bool debug;
  bool help;
  // Compared only when the parse succeeds, so the failing cases leave it empty.
  std::vector<std::string> positionals;
};

TEST(FlagTableTest, ParseWords) {
  const ParseCase cases[] = {
      {"long", {"--debug"}, "", true, false, {}},
      {"long true", {"--debug=true"}, "", true, false, {}},
      {"long 1", {"--debug=1"}, "", true, false, {}},
      {"short", {"-d"}, "", true, false, {}},
      {"short =t", {"-d=t"}, "", true, false, {}},
      {"short =True", {"-d=True"}, "", true, false, {}},
      {"long false", {"--debug=false"}, "", false, false, {}},
      {"short =0", {"-d=0"}, "", false, false, {}},
      {"last wins", {"-d", "--debug=F"}, "", false, false, {}},
      {"switch takes no next word", {"--debug", "false"}, "", true, false, {"false"}},
      {"group dh", {"-dh"}, "", true, true, {}},
      {"group hd", {"-hd"}, "", true, true, {}},
      {"mixed order kept", {"a", "-d", "b", "--help", "c"}, "", true, true, {"a", "b", "c"}},
      {"empty and dash", {"", "-", "x"}, "", false, false, {"", "-", "x"}},
      {"double dash",
       {"x", "--", "-d", "--help", "--"},
       "",
       false,
       false,
       {"x", "-d", "--help", "--"}},
      {"yes refused",
       {"--debug=yes"},
       R"(invalid argument "yes" for "-d, --debug" flag: ParseSwitch: parsing "yes": invalid syntax)",
       false,
       false,
       {}},
      {"empty refused",
       {"--debug="},
       R"(invalid argument "" for "-d, --debug" flag: ParseSwitch: parsing "": invalid syntax)",
       false,
       false,
       {}},
      {"short value refused",
       {"-d=yes"},
       R"(invalid argument "yes" for "-d, --debug" flag: ParseSwitch: parsing "yes": invalid syntax)",
       false,
       false,
       {}},
      {"one dash long", {"-debug"}, "unknown shorthand flag: 'e' in -ebug", true, false, {}},
      {"group never takes value",
       {"-dfalse"},
       "unknown shorthand flag: 'f' in -false",
       true,
       false,
       {}},
      {"short equals alone", {"-d="}, "unknown shorthand flag: '=' in -=", true, false, {}},
      {"case matters", {"--Debug"}, "unknown flag: --Debug", false, false, {}},
      {"short name as long", {"--d"}, "unknown flag: --d", false, false, {}},
      {"unknown with value", {"--foo=bar"}, "unknown flag: --foo", false, false, {}},
      {"triple dash", {"---debug"}, "bad flag syntax: ---debug", false, false, {}},
      {"dash equals", {"--=x"}, "bad flag syntax: --=x", false, false, {}},
      {"dash equals alone", {"--="}, "bad flag syntax: --=", false, false, {}},
      {"quote in group", {"-'"}, R"(unknown shorthand flag: '\'' in -')", false, false, {}},
      {"backslash in group", {"-\\"}, R"(unknown shorthand flag: '\\' in -\)", false, false, {}},
      {"control in group", {"-\x01"}, "unknown shorthand flag: '\\x01' in -\x01", false, false, {}},
      {"non-ascii in group",
       {"-\xc3\xa9"},
       "unknown shorthand flag: '\\xc3' in -\xc3\xa9",
       false,
       false,
       {}},
      {"first error stops", {"-d", "--nope", "--help"}, "unknown flag: --nope", true, false, {}},
  };
  // The case name goes into the trace because a failed ASSERT leaves the whole test function, and
  // the cases after it do not run.
  for (const ParseCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Built inside the loop: a "-d" from one case would otherwise still be set when the next case
    // reads the switch.
    RootFlags flags;
    Result<void> parsed = flags.table.ParseWords(c.words);
    if (c.error.empty()) {
      ASSERT_TRUE(parsed.has_value()) << parsed.error().message;
      EXPECT_EQ(flags.table.Positionals(), c.positionals);
    } else {
      ASSERT_FALSE(parsed.has_value());
      EXPECT_EQ(parsed.error().message, c.error);
    }
    // Checked after errors too, since a failed parse keeps what it had already set. With "-debug"
    // the letter 'd' is taken first and turns debug on, then 'e' fails, so true is expected along
    // with the error. With "-d --nope --help" the parse ends before help is reached.
    EXPECT_EQ(flags.table.GetSwitch("debug"), c.debug);
    EXPECT_EQ(flags.table.GetSwitch("help"), c.help);
  }
}

// A flag without a short name must appear in the message as "--no-descriptions" alone, without the
// "-d, " style lead that the cases above expect.
TEST(FlagTableTest, InvalidValueNamesLongOnlyFlag) {
  FlagTable table;
  table.AddSwitch("no-descriptions", '\0', false, "disable completion descriptions");
  Result<void> parsed = table.ParseWords({"--no-descriptions=maybe"});
  ASSERT_FALSE(parsed.has_value());
  EXPECT_EQ(
      parsed.error().message,
      R"(invalid argument "maybe" for "--no-descriptions" flag: ParseSwitch: parsing "maybe": invalid syntax)");
}

TEST(FlagTableTest, SharedFlagsShowValuesInEverySetAndBoundVariable) {
  bool bound = false;
  FlagTable persistent;
  // With a target the flag keeps its value in `bound`, so that variable has to outlive the flag.
  persistent.AddSwitch("debug", 'd', false, "output extra debugging", &bound);
  FlagTable local;
  local.AddSwitch("help", 'h', false, "help for push");
  local.AddFrom(persistent);
  local.AddFrom(persistent);  // adding again changes nothing
  // The word goes through `local`, yet the value, the changed mark and the bound variable are all
  // read from the side of `persistent`, which proves that both sets hold the same flag object.
  ASSERT_TRUE(local.ParseWords({"-d", "x"}).has_value());
  EXPECT_TRUE(bound);
  EXPECT_TRUE(persistent.GetSwitch("debug"));
  EXPECT_TRUE(persistent.FindLong("debug")->Changed());
  EXPECT_FALSE(local.FindLong("help")->Changed());
  // Two flags are left, help and debug: the second AddFrom skipped the long name that was already
  // there.
  EXPECT_EQ(local.Sorted().size(), 2u);
}

// The usage column starts three blanks after the longest visible name. "--version" has 9
// characters, so "--debug" with 7 is followed by 5 blanks.
TEST(FlagTableTest, UsageBlockAlignsUsageTexts) {
  RootFlags root;
  EXPECT_EQ(root.table.UsageBlock(),
            "  -d, --debug     output extra debugging\n"
            "  -h, --help      help for crv\n"
            "  -v, --version   version for crv\n");

  FlagTable bash;
  bash.AddSwitch("no-descriptions", '\0', false, "disable completion descriptions");
  bash.AddSwitch("help", 'h', false, "help for bash");
  // The lines come out by long name, not in the order of definition. A flag with no short name
  // gets four extra blanks where "-h, " would stand, so the long names still line up.
  EXPECT_EQ(bash.UsageBlock(),
            "  -h, --help              help for bash\n"
            "      --no-descriptions   disable completion descriptions\n");
}

// Continuation lines are indented to the usage column, and a default of true is noted after the
// last line of the text.
TEST(FlagTableTest, UsageBlockHiddenDefaultAndMultiLine) {
  FlagTable table;
  table.AddSwitch("aa", 'a', true, "first\nsecond");
  // The hidden name is longer than "--aa" on purpose: it must neither print a line nor widen the
  // column.
  table.AddSwitch("longer-name", '\0', false, "hidden one").SetHidden(true);
  EXPECT_EQ(table.UsageBlock(),
            "  -a, --aa   first\n"
            "             second (default true)\n");
  // A set without flags yields empty text, not a lone line end.
  FlagTable empty;
  EXPECT_EQ(empty.UsageBlock(), "");
}

}  // namespace
}  // namespace crv::cli
