/*
 * Tests the command tree in two ways. Some tests only look words up in root_, after the front end
 * has added its own commands to it; others run whole invocations through the FakeProgram and judge
 * them by exit status, output and the requests sent. SetUp makes both over the same fake machine,
 * and the table of runs calls it again for each case, so that no case sees what an earlier one
 * stored.
 */
#include "cmd/root.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "cli/execute.h"
#include "cli/help.h"
#include "cli/lookup.h"
#include "cmd/context.h"
#include "cmd/testing/fake_program.h"
#include "config/records.h"
#include "platform/path.h"

namespace crv::cmd {
namespace {

using Words = std::vector<std::string>;

config::ProjectName Name(std::string_view text) { return config::ProjectName::Parse(text).value(); }

// The program's tree over a machine authorised as user U1 on server "eu",
// working in its map folder, where the projects "shop", "a" and "p" are
// pushed as map M1 and every service answers 200 with a sign-in's members:
// so each command leaves a trace of the words it got, in its requests or
// its output.
class RootTest : public ::testing::Test {
 protected:
  // Makes a new program first and then a new root_, which refers to that program's environment.
  // Nothing is kept from before, so a test may call it again.
  void SetUp() override {
    program_ = std::make_unique<FakeProgram>();
    platform::FakeSystem& system = program_->system;
    system.home = platform::JoinPath({"/home", "u"});
    system.current_folder = maps_;
    system.variables = {{"CRV_GENERATOR_HOST", "gen-{server}.test"},
                        {"CRV_IDENTITY_URL", "https://identity.test"},
                        {"CRV_IDENTITY_API_KEY", "KEY"},
                        {"CRV_REGISTRY_URL", "https://registry.test"}};
    // Typed input ending in a carriage return, for the authorize case, which has no password among
    // its words.
    system.keys = "pw\r";
    program_->files.AddFile(platform::JoinPath({maps_, "main.mm"}), "<map/>");
    const config::Store store = program_->Store();
    ASSERT_TRUE(store.SaveAuthorization({"a@b.c", "box", "eu", {"U1"}, 0}));
    // "a" and "p" are also the aliases of authorize and push. Using them as projects shows that a
    // word after the command is taken as an argument and not looked up as a command again.
    for (const char* project : {"shop", "a", "p"}) {
      const config::ProjectConfigWithPush pushed{
          {"U1", "eu", project, "main.mm", maps_},
          config::PushResponse{std::vector<config::PushResult>{{"map", "M1"}}}};
      ASSERT_TRUE(store.SaveProjectConfigWithPush(Name(project), pushed));
    }
    // One answer has to suit different commands: localId and idToken serve the sign-in of
    // authorize, and the same body, though it has no results, is still accepted as the answer to a
    // push.
    program_->network.outcome = net::HttpResponse{
        .status_code = 200, .status = "200 OK", .body = R"({"localId":"U1","idToken":"T"})"};
    root_ = BuildRootCommand(program_->env);
  }

  int Run(const Words& words) { return program_->Run(words); }

  const std::string maps_ = platform::JoinPath({"/work", "maps"});
  // Declared before root_ and so destroyed after it, as the tree refers to the program's
  // environment.
  std::unique_ptr<FakeProgram> program_;
  // A tree for looking commands up without running them.
  std::unique_ptr<cli::CommandNode> root_;
};

struct LookupCase {
  const char* name;
  Words words;
  std::string path;  // found command
  Words rest;        // its words
};

// Lookup takes the word after -h or --version for the flag's value, so "-h push" stays at the
// root, while the registered switch -d takes none and "-d push" finds the command. Only the word
// that named the command is removed: "push push" leaves one "push" as its argument, and flags stay
// among the words for later parsing.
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
  // Adds the help and completion commands that the last cases look for; BuildRootCommand does not
  // create them.
  cli::PrepareTree(*root_, {});
  for (const LookupCase& c : cases) {
    SCOPED_TRACE(c.name);
    cli::LookupResult found = cli::Find(*root_, c.words);
    ASSERT_FALSE(found.error.has_value()) << found.error->message;
    EXPECT_EQ(found.command->Path(), c.path);
    EXPECT_EQ(found.words, c.rest);
  }
  // The command found remembers the word it was reached by, here the alias and not "generate".
  cli::LookupResult alias = cli::Find(*root_, {"g", "a", "b", "c"});
  EXPECT_EQ(alias.command->CalledAs(), "g");
}

// "PUSH", "pus" and "pu" all lead to the suggestion push, so case does not count and an unfinished
// word is enough. "hel" gets no suggestion although the help command is attached. In "-h push x"
// the word push passes for the value of -h, which makes x the unknown command.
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
  std::string out;
  bool out_is_start;  // `out` is only how the output starts
  Words requests;     // "<method> <address>" of each request sent
  std::string body;   // of the last request; empty: not looked at
  bool debug;         // the run's debug switch
};

// Shows where the words end up. "generate a b c" takes the map M1 pushed for project a and posts
// to M1/b/c; a fourth word "n=x" becomes a parameter after rootMM, the project's main map. Behind
// "--" the word "-x" is no longer a flag but a project name. With a wrong number of words or an
// unknown flag the run ends with status 1 and sends nothing.
TEST_F(RootTest, HandlersGetPositionalsAndDebug) {
  const std::string map = "https://gen-eu.test/api/generator/map/U1/";
  const std::string pushed = "Map structure pushed!\n";
  const std::string debug_line =
      "Pushing " + platform::JoinPath({maps_, "main.mm"}) + " to server eu /main.mm\n";
  const std::string root_mm = R"({"name":"rootMM","value":"main.mm"})";
  const RunCase cases[] = {
      {"push", {"push", "shop"}, 0, pushed, false, {"POST " + map + "shop"}, "", false},
      {"alias p", {"p", "shop"}, 0, pushed, false, {"POST " + map + "shop"}, "", false},
      {"debug before",
       {"-d", "push", "shop"},
       0,
       debug_line + pushed,
       false,
       {"POST " + map + "shop"},
       "",
       true},
      {"debug between",
       {"push", "--debug", "shop"},
       0,
       debug_line + pushed,
       false,
       {"POST " + map + "shop"},
       "",
       true},
      {"debug after",
       {"push", "shop", "-d"},
       0,
       debug_line + pushed,
       false,
       {"POST " + map + "shop"},
       "",
       true},
      {"debug false",
       {"push", "shop", "--debug=false"},
       0,
       pushed,
       false,
       {"POST " + map + "shop"},
       "",
       false},
      {"dash dash", {"push", "--", "-x"}, 1, "Project -x not initialized!\n", false, {}, "", false},
      {"generate three",
       {"generate", "a", "b", "c"},
       0,
       "",
       false,
       {"POST " + map + "M1/b/c"},
       R"({"parameters":[)" + root_mm + "]}",
       false},
      {"generate four",
       {"g", "a", "b", "c", "n=x"},
       0,
       "",
       false,
       {"POST " + map + "M1/b/c"},
       R"({"parameters":[)" + root_mm + R"(,{"name":"n","value":"x"}]})",
       false},
      {"authorize",
       {"a", "e", "m", "s"},
       0,
       "Machine m registered!\n",
       false,
       {"POST https://identity.test/v1/accounts:signInWithPassword?key=KEY",
        "PUT https://registry.test/users/U1/m.json?auth=T"},
       "",
       false},
      {"init",
       {"i", "p", "m"},
       0,
       "Project p configured:\n  with main mind map: m\n  located at home folder: " + maps_ + "\n",
       false,
       {},
       "",
       false},
      {"check",
       {"k", "p"},
       0,
       "Map integrity checked!\n",
       false,
       {"POST " + map + "M1/check"},
       R"({"parameters":[)" + root_mm + "]}",
       false},
      {"load",
       {"l", "p"},
       0,
       "Map data structure loaded!\n",
       false,
       {"POST " + map + "M1/load"},
       "",
       false},
      {"compile",
       {"c", "p", "l", "g"},
       0,
       "Generator compiled!\n",
       false,
       {"POST " + map + "M1/l/g/compile"},
       "",
       false},
      {"push missing word", {"push"}, 1, "accepts 1 arg(s), received 0\n", false, {}, "", false},
      {"push two words",
       {"push", "a", "b"},
       1,
       "accepts 1 arg(s), received 2\n",
       false,
       {},
       "",
       false},
      {"generate two",
       {"generate", "a", "b"},
       1,
       "requires at least 3 arg(s), only received 2\n",
       false,
       {},
       "",
       false},
      {"help flag",
       {"push", "-h", "x"},
       0,
       "Push maps to corvela cloud\n\nUsage:",
       true,
       {},
       "",
       false},
      {"version on push",
       {"push", "-v", "x"},
       1,
       "unknown shorthand flag: 'v' in -v\n",
       false,
       {},
       "",
       false},
      {"debug alone shows help", {"-d"}, 0, "Corvela CLI\n\nUsage:", true, {}, "", true},
  };
  for (const RunCase& c : cases) {
    SCOPED_TRACE(c.name);
    // SetUp has already run once for the whole test. Running it again gives this case its own
    // files, output and requests, which matters because push and init rewrite the saved projects.
    SetUp();
    EXPECT_EQ(Run(c.words), c.status);
    // For a case that gives only the start, the output is cut to the same length before comparing;
    // an output shorter than that stays shorter and fails.
    EXPECT_EQ(c.out_is_start ? program_->out.substr(0, c.out.size()) : program_->out, c.out);
    Words requests;
    for (const net::HttpRequest& request : program_->network.sent) {
      requests.push_back(request.method + " " + request.url);
    }
    EXPECT_EQ(requests, c.requests);
    // back() needs at least one request. If none was sent where one was expected, the comparison
    // above has already failed.
    if (!c.body.empty() && !program_->network.sent.empty()) {
      EXPECT_EQ(program_->network.sent.back().body, c.body);
    }
    // Read from the program's own tree, which is the one that ran, and not from root_. The switch
    // is set even when the run only shows help, as with "-d" alone.
    EXPECT_EQ(program_->root->PersistentSet().GetSwitch("debug"), c.debug);
  }
}

// Prepares the same tree four times, so preparing must not add a command twice. __complete is
// there only when the words ask for it, by either of its names and also behind a flag, and it is
// gone again after the last call. The program's own commands keep their registration order in
// front.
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
  // The seven own commands take places 0 to 6 and help takes 7, which leaves 8 for __complete.
  EXPECT_TRUE(root_->Children()[8]->Hidden());
  cli::PrepareTree(*root_, {"-d", "__complete"});
  EXPECT_EQ(names(), "check load compile generate authorize init push help __complete completion ");
  cli::PrepareTree(*root_, {});
  EXPECT_EQ(names(), "check load compile generate authorize init push help completion ");
}

// The last word, "--", is the one to be completed, so only "--help -x" is parsed as flags. The
// unknown flag does not fail the run: the status is 0, standard output holds just the directive,
// and the reason goes to standard error.
TEST_F(RootTest, RequestCommandTakesEveryWordUnparsed) {
  // The words reach the request untouched: "-x" is judged (and refused) by
  // the completion of push, not by the front end.
  EXPECT_EQ(Run({"__complete", "push", "--help", "-x", "--"}), 0);
  EXPECT_EQ(program_->out, ":0\n");
  EXPECT_EQ(program_->err,
            "[Debug] [Error] Error while parsing flags from args [--help -x]: unknown shorthand "
            "flag: 'x' in -x\nCompletion ended with directive: default\n");
  // An empty request fails its rule: at least one word.
  EXPECT_EQ(Run({"__complete"}), 1);
  EXPECT_EQ(program_->out, "requires at least 1 arg(s), only received 0\n");
  EXPECT_EQ(program_->err,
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

// generate needs at least three words and gets none here, yet the status is 0: help is answered
// before the words are counted. The usage line and the text of the help flag name the command
// itself, and the alias appears only in the list of aliases.
TEST_F(RootTest, HelpOfCommandReachedByAliasUsesItsName) {
  EXPECT_EQ(Run({"g", "--help"}), 0);
  EXPECT_EQ(program_->out,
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
  EXPECT_EQ(program_->err, "");
}

}  // namespace
}  // namespace crv::cmd
