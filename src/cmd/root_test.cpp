#include "cmd/root.h"

#include <gtest/gtest.h>

#include <sstream>

#include "cli/execute.h"
#include "cli/help.h"
#include "cli/lookup.h"
#include "cmd/context.h"

namespace crv::cmd {
namespace {

using Words = std::vector<std::string>;

// What the last handler call saw.
struct Call {
  std::string path;
  Words args;
  bool debug = false;
  int count = 0;
};
Call last_call;

Result<int> Record(cli::CommandNode& command, const Words& args) {
  last_call = {command.Path(), args, debugMode, last_call.count + 1};
  return 0;
}

// The program's tree with recording handlers and captured streams.
class RootTest : public ::testing::Test {
 protected:
  void SetUp() override {
    debugMode = false;
    last_call = {};
    root_ = BuildRootCommand();
    for (cli::CommandNode* child : root_->Children()) child->SetHandler(Record);
    root_->SetStreams(&out_, &err_);
  }
  void TearDown() override { debugMode = false; }

  int Run(const Words& words) { return cli::Execute(*root_, words); }

  std::unique_ptr<cli::CommandNode> root_;
  std::ostringstream out_, err_;
};

struct LookupCase {
  const char* name;
  Words words;
  std::string path;  // found command
  Words rest;        // its words
};

TEST_F(RootTest, LookupSkipsFlagsAndRemovesTheCommandWord) {
  const LookupCase cases[] = {
      {"nothing", {}, "crv", {}},
      {"name", {"push", "x"}, "crv push", {"x"}},
      {"alias", {"p", "x"}, "crv push", {"x"}},
      {"debug before", {"-d", "push", "x"}, "crv push", {"-d", "x"}},
      {"debug after", {"push", "--debug", "x"}, "crv push", {"--debug", "x"}},
      {"help swallows push", {"-h", "push"}, "crv", {"-h", "push"}},
      {"version swallows push", {"--version", "push"}, "crv", {"--version", "push"}},
      {"double dash hides", {"--", "push", "x"}, "crv", {"--", "push", "x"}},
      {"same word twice", {"push", "push"}, "crv push", {"push"}},
      {"nested", {"completion", "-d", "zsh"}, "crv completion zsh", {"-d"}},
      {"unknown child stays", {"completion", "nosuch"}, "crv completion", {"nosuch"}},
      {"help command", {"help", "push"}, "crv help", {"push"}},
  };
  cli::PrepareTree(*root_, {});
  for (const LookupCase& c : cases) {
    SCOPED_TRACE(c.name);
    cli::LookupResult found = cli::Find(*root_, c.words);
    ASSERT_FALSE(found.error.has_value()) << found.error->message;
    EXPECT_EQ(found.command->Path(), c.path);
    EXPECT_EQ(found.words, c.rest);
  }
  cli::LookupResult alias = cli::Find(*root_, {"g", "a", "b", "c"});
  EXPECT_EQ(alias.command->CalledAs(), "g");
}

TEST_F(RootTest, LookupErrorsAtTheRoot) {
  cli::PrepareTree(*root_, {});
  const std::pair<Words, std::string> cases[] = {
      {{"PUSH"}, "unknown command \"PUSH\" for \"crv\"\n\nDid you mean this?\n\tpush\n"},
      {{"pus"}, "unknown command \"pus\" for \"crv\"\n\nDid you mean this?\n\tpush\n"},
      {{"hel"}, "unknown command \"hel\" for \"crv\""},
      {{"-h", "push", "x"}, "unknown command \"x\" for \"crv\""},
      {{"pu"}, "unknown command \"pu\" for \"crv\"\n\nDid you mean this?\n\tpush\n"},
  };
  for (const auto& [words, message] : cases) {
    cli::LookupResult found = cli::Find(*root_, words);
    ASSERT_TRUE(found.error.has_value()) << words[0];
    EXPECT_EQ(found.error->message, message);
  }
}

struct RunCase {
  const char* name;
  Words words;
  int status;
  std::string path;  // handler that ran; empty: none
  Words args;
  bool debug;
};

TEST_F(RootTest, HandlersGetPositionalsAndDebug) {
  const RunCase cases[] = {
      {"push", {"push", "shop"}, 0, "crv push", {"shop"}, false},
      {"alias p", {"p", "shop"}, 0, "crv push", {"shop"}, false},
      {"debug before", {"-d", "push", "shop"}, 0, "crv push", {"shop"}, true},
      {"debug between", {"push", "--debug", "shop"}, 0, "crv push", {"shop"}, true},
      {"debug after", {"push", "shop", "-d"}, 0, "crv push", {"shop"}, true},
      {"debug false", {"push", "shop", "--debug=false"}, 0, "crv push", {"shop"}, false},
      {"dash dash", {"push", "--", "-x"}, 0, "crv push", {"-x"}, false},
      {"generate three", {"generate", "a", "b", "c"}, 0, "crv generate", {"a", "b", "c"}, false},
      {"generate four",
       {"g", "a", "b", "c", "n=x"},
       0,
       "crv generate",
       {"a", "b", "c", "n=x"},
       false},
      {"authorize", {"a", "e", "m", "s"}, 0, "crv authorize", {"e", "m", "s"}, false},
      {"init", {"i", "p", "m"}, 0, "crv init", {"p", "m"}, false},
      {"check", {"k", "p"}, 0, "crv check", {"p"}, false},
      {"load", {"l", "p"}, 0, "crv load", {"p"}, false},
      {"compile", {"c", "p", "l", "g"}, 0, "crv compile", {"p", "l", "g"}, false},
      {"push missing word", {"push"}, 1, "", {}, false},
      {"push two words", {"push", "a", "b"}, 1, "", {}, false},
      {"generate two", {"generate", "a", "b"}, 1, "", {}, false},
      {"help flag", {"push", "-h", "x"}, 0, "", {}, false},
      {"version on push", {"push", "-v", "x"}, 1, "", {}, false},
      {"debug alone shows help", {"-d"}, 0, "", {}, true},
  };
  for (const RunCase& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    EXPECT_EQ(Run(c.words), c.status);
    EXPECT_EQ(last_call.path, c.path);
    if (!c.path.empty()) {
      EXPECT_EQ(last_call.count, 1);
      EXPECT_EQ(last_call.args, c.args);
      EXPECT_EQ(last_call.debug, c.debug);
    } else {
      EXPECT_EQ(debugMode, c.debug);
    }
  }
}

TEST_F(RootTest, AutomaticCommandsOrderAndRequestAttachment) {
  auto names = [&] {
    std::string joined;
    for (cli::CommandNode* child : root_->Children()) joined += std::string(child->Name()) + " ";
    return joined;
  };
  cli::PrepareTree(*root_, {"push"});
  EXPECT_EQ(names(), "check load compile generate authorize init push help completion ");
  cli::PrepareTree(*root_, {"__completeNoDesc", "pu"});
  EXPECT_EQ(names(), "check load compile generate authorize init push help __complete completion ");
  EXPECT_TRUE(root_->Children()[8]->Hidden());
  cli::PrepareTree(*root_, {"-d", "__complete"});
  EXPECT_EQ(names(), "check load compile generate authorize init push help __complete completion ");
  cli::PrepareTree(*root_, {});
  EXPECT_EQ(names(), "check load compile generate authorize init push help completion ");
}

TEST_F(RootTest, RequestCommandTakesEveryWordUnparsed) {
  // The words reach the request untouched: "-x" is judged (and refused) by
  // the completion of push, not by the front end.
  EXPECT_EQ(Run({"__complete", "push", "--help", "-x", "--"}), 0);
  EXPECT_EQ(out_.str(), ":0\n");
  EXPECT_EQ(err_.str(),
            "[Debug] [Error] Error while parsing flags from args [--help -x]: unknown shorthand "
            "flag: 'x' in -x\nCompletion ended with directive: default\n");
  out_.str("");
  err_.str("");
  // An empty request fails its rule: at least one word.
  EXPECT_EQ(Run({"__complete"}), 1);
  EXPECT_EQ(out_.str(), "requires at least 1 arg(s), only received 0\n");
  EXPECT_EQ(err_.str(),
            "Error: requires at least 1 arg(s), only received 0\n"
            "Usage:\n"
            "  crv __complete [command-line]\n\n"
            "Aliases:\n"
            "  __complete, __completeNoDesc\n\n"
            "Flags:\n"
            "  -h, --help   help for __complete\n\n"
            "Global Flags:\n"
            "  -d, --debug   output extra debugging\n\n");
}

TEST_F(RootTest, HelpOfCommandReachedByAliasUsesItsName) {
  EXPECT_EQ(Run({"g", "--help"}), 0);
  EXPECT_EQ(out_.str(),
            "Generate output for that project using declared language and generator, with "
            "optional parameters\n\n"
            "Usage:\n"
            "  crv generate <project> <language> <generator> [generatorParameters...] [flags]\n\n"
            "Aliases:\n"
            "  generate, g\n\n"
            "Flags:\n"
            "  -h, --help   help for generate\n\n"
            "Global Flags:\n"
            "  -d, --debug   output extra debugging\n");
  EXPECT_EQ(err_.str(), "");
}

}  // namespace
}  // namespace crv::cmd
