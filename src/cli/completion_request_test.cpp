/*
 * Checks the completion request command from the outside, by comparing the text it writes for
 * given words. Two plain tests cover the directive line and the name of the descriptions variable.
 * The others share a fixture that builds a small command tree over string streams and a fake
 * machine, so that output, error text, environment variables and appended files can all be read
 * back. They send their words through AnswerCompletionRequest, mostly by way of Answer, which
 * clears the output first.
 */
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <sstream>

#include "cli/completion.h"
#include "platform/testing/fake_system.h"

namespace crv::cli {
namespace {

// A handler that does no work; setting it is what makes a test command runnable and so worth
// offering.
Result<int> Nothing(CommandNode&, const std::vector<std::string>&) { return 0; }

// Returns the node as it sits in the tree, so callers can go on to add flags or a completer. The
// first word of `use` is the name that gets offered: "add <name>" is completed as "add".
CommandNode& AddRunnable(CommandNode& parent, const char* use, const char* summary) {
  auto child = std::make_unique<CommandNode>(use, summary);
  child->SetHandler(Nothing);
  return parent.AddChild(std::move(child));
}

// The directive is a sum of bits, named from the lowest up: 63 is 1+2+4+8+16+32, so all six names
// appear, while 0 has the name "default" of its own.
TEST(DirectiveLineTest, NamesTheSetBits) {
  struct Case {
    int directive;
    const char* names;
  } cases[] = {
      {0, "default"},
      {kDirectiveNoFileComp, "no-file-fallback"},
      {kDirectiveNoSpace | kDirectiveNoFileComp, "no-space, no-file-fallback"},
      {63, "error, no-space, no-file-fallback, file-extensions, directories-only, keep-order"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DirectiveLine(c.directive),
              std::string("Completion ended with directive: ") + c.names)
        << c.directive;
  }
}

// Replacement goes byte by byte: the last name ends in one letter of two bytes, which gives two
// underscores before the one that joins the suffix.
TEST(DescriptionsVariableTest, ProgramNameInCapitalsWithOtherBytesReplaced) {
  EXPECT_EQ(DescriptionsVariable("crv"), "CRV_COMPLETION_DESCRIPTIONS");
  EXPECT_EQ(DescriptionsVariable("my-tool.v2"), "MY_TOOL_V2_COMPLETION_DESCRIPTIONS");
  EXPECT_EQ(DescriptionsVariable("a_b\xc3\xa9"), "A_B___COMPLETION_DESCRIPTIONS");
}

// A tree the program itself does not have: a group command without handler,
// a child that can't be run, a hidden flag, and a command with its own
// candidate source.
class RequestTest : public ::testing::Test {
 protected:
  // "remote" has no handler but does have runnable children, so it is still offered; "empty" has
  // neither and must not be. The tree owns the request command, and request_ only points into it.
  void SetUp() override {
    root_.SetStreams(&out_, &err_);
    root_.SetMachine(&machine_);
    root_.PersistentSet().AddSwitch("verbose", 'V', false, "talk more");
    CommandNode& group = root_.AddChild(std::make_unique<CommandNode>("remote", "Manage remotes"));
    AddRunnable(group, "zap", "Remove a remote");
    AddRunnable(group, "add <name>", "Add a remote")
        .LocalSet()
        .AddSwitch("secret", 's', false, "not shown")
        .SetHidden(true);
    group.AddChild(std::make_unique<CommandNode>("empty", "Nothing to run"));
    AddRunnable(root_, "pick <colour>", "Pick a colour").SetCompleter(Colours);
    request_ = &root_.AddChild(NewCompletionRequestCommand());
  }

  // Takes a single argument, so nothing is offered once one is present. It filters by prefix
  // itself and lists red before green, an unsorted order that shows whether keep-order is
  // respected. Its directive is 4+32, the ":36" in the answers below.
  static Completions Colours(CommandNode&, const std::vector<std::string>& args,
                             std::string_view to_complete) {
    Completions offered{{}, kDirectiveNoFileComp | kDirectiveKeepOrder};
    if (!args.empty()) return offered;
    for (const char* colour : {"red\tlike fire", "green", "grey\tlike ash"}) {
      if (std::string_view(colour).starts_with(to_complete)) offered.candidates.push_back(colour);
    }
    return offered;
  }

  // Sets the called-as word on each call, because that word has a say in whether descriptions are
  // written. The status must be 0 even where the request itself fails.
  std::string Answer(const std::vector<std::string>& args) {
    out_.str("");
    request_->SetCalledAs("__complete");
    EXPECT_EQ(AnswerCompletionRequest(*request_, args), 0);
    return out_.str();
  }

  CommandNode root_{"tool", "A tool"};
  CommandNode* request_ = nullptr;
  std::ostringstream out_;
  std::ostringstream err_;
  platform::FakeSystem machine_;
};

TEST_F(RequestTest, Candidates) {
  struct Case {
    std::vector<std::string> args;
    const char* answer;
  } cases[] = {
      // Hidden and unrunnable commands are left out; children come sorted.
      {{""}, "pick\tPick a colour\nremote\tManage remotes\n:4\n"},
      {{"remote", ""}, "add\tAdd a remote\nzap\tRemove a remote\n:4\n"},
      // The hidden flag is never offered.
      {{"remote", "add", "-"},
       "--verbose\ttalk more\n-V\ttalk more\n--help\thelp for add\n-h\thelp for add\n:4\n"},
      // The command's own source decides candidates and directive.
      {{"pick", "gr"}, "green\ngrey\tlike ash\n:36\n"},
      {{"pick", "-V", ""}, "red\tlike fire\ngreen\ngrey\tlike ash\n:36\n"},
      {{"pick", "red", ""}, ":36\n"},
      // A flag value never reaches the command's source.
      {{"pick", "--verbose="}, ":0\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Answer(c.args), c.answer) << ::testing::PrintToString(c.args);
  }
}

// A request may be about the request command itself; the word it was called
// by still decides whether descriptions are wanted.
TEST_F(RequestTest, NoDescriptionsEvenWhenTheRequestCompletesItself) {
  // Answer is bypassed here because it would set the called-as word back to "__complete".
  request_->SetCalledAs(std::string(kRequestNoDescCommandName));
  EXPECT_EQ(AnswerCompletionRequest(*request_, {"__complete", "-"}), 0);
  EXPECT_EQ(out_.str(), "--verbose\n-V\n--help\n-h\n:4\n");
}

TEST_F(RequestTest, DescriptionsFollowTheVariables) {
  const char* with = "green\ngrey\tlike ash\n:36\n";
  const char* without = "green\ngrey\n:36\n";
  struct Case {
    const char* name;
    std::map<std::string, std::string, std::less<>> variables;
    const char* answer;
  } cases[] = {
      {"none set", {}, with},
      {"off", {{"TOOL_COMPLETION_DESCRIPTIONS", "false"}}, without},
      {"off as 0", {{"TOOL_COMPLETION_DESCRIPTIONS", "0"}}, without},
      {"on", {{"TOOL_COMPLETION_DESCRIPTIONS", "TRUE"}}, with},
      {"neither on nor off", {{"TOOL_COMPLETION_DESCRIPTIONS", "no"}}, with},
      {"shared off", {{"CLI_COMPLETION_DESCRIPTIONS", "f"}}, without},
      {"own empty, shared off",
       {{"TOOL_COMPLETION_DESCRIPTIONS", ""}, {"CLI_COMPLETION_DESCRIPTIONS", "F"}},
       without},
      {"own before shared",
       {{"TOOL_COMPLETION_DESCRIPTIONS", "1"}, {"CLI_COMPLETION_DESCRIPTIONS", "false"}},
       with},
  };
  for (const Case& c : cases) {
    // Replaces the whole map, so no variable of an earlier case can affect this one.
    machine_.variables = c.variables;
    EXPECT_EQ(Answer({"pick", "gr"}), c.answer) << c.name;
  }
}

TEST_F(RequestTest, FailuresAreAppendedToTheDebugFile) {
  const std::string line = "[Debug] [Error] unable to find a command for arguments: [nosuch]\n";
  Answer({"nosuch", ""});
  Answer({""});
  EXPECT_TRUE(machine_.appended.empty()) << "no file named";

  // A variable that is set but empty counts the same as one that is absent.
  machine_.variables["BASH_COMP_DEBUG_FILE"] = "";
  Answer({"nosuch", ""});
  EXPECT_TRUE(machine_.appended.empty()) << "an empty name";

  machine_.variables["BASH_COMP_DEBUG_FILE"] = "/logs/complete.log";
  // Drops the messages of the earlier requests, which would otherwise satisfy the check on err_ at
  // the end.
  err_.str("");
  EXPECT_EQ(Answer({"nosuch", ""}), ":0\n");
  Answer({""});  // no failure, nothing appended
  Answer({"nosuch", ""});
  EXPECT_EQ(machine_.appended,
            (std::map<std::string, std::string>{{"/logs/complete.log", line + line}}));
  EXPECT_TRUE(err_.str().starts_with(line)) << err_.str();
}

}  // namespace
}  // namespace crv::cli
