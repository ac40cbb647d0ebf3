/*
 * Checks init on fake machines held in memory, by exact output, exit status and stored files. The
 * first two tests call RunInit directly through Rig, which starts as a machine where init
 * succeeds; a case then breaks one part of it before the run. The last test sends whole command
 * lines through FakeProgram, so aliases, flags and the argument count take part too. Expected
 * records are built with config::ProjectConfigFileText, so the tests compare complete file texts
 * without spelling out the JSON.
 */
#include "cmd/init.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "cmd/testing/fake_program.h"
#include "config/records_json.h"
#include "platform/path.h"
#include "platform/testing/fake_system.h"
#include "platform/testing/memory_file_system.h"

namespace crv::cmd {
namespace {

// A machine authorised as user U1 on server "eu", working in /work/maps.
struct Rig {
  platform::FakeSystem system;
  platform::MemoryFileSystem files;

  Rig() {
    system.home = platform::JoinPath({"/home", "u"});
    system.current_folder = platform::JoinPath({"/work", "maps"});
    files.AddFile(Config({"authorization.js"}),
                  config::AuthorizationFileText(config::Authorization{
                      .Email = "a@b.c", .Machine = "box", .Server = "eu", .User = {.UID = "U1"}}));
  }

  // Builds a path below the configuration folder, one element at a time: with / as separator,
  // {"shop", "config.js"} gives /home/u/.corvela/shop/config.js, and an empty list gives the
  // folder itself. The home is read at the call, so a case that changes system.home also moves the
  // paths returned afterwards.
  std::string Config(std::initializer_list<std::string_view> below) const {
    std::string path = platform::JoinPath({system.home, ".corvela"});
    for (std::string_view element : below) path = platform::JoinPath({path, element});
    return path;
  }

  std::string Run(const std::string& project, const std::string& main_mind_map = "main.mm") {
    // RunInit sends nothing over the network, so the sender can be null here.
    Environment env{system, files, nullptr};
    std::ostringstream out, err;
    CommandContext context{out, err, env};
    status = RunInit(context, {project, main_mind_map});
    // Checked on every run, so the failure cases also show that their messages go to out and not
    // to err.
    EXPECT_EQ(err.str(), "");
    return out.str();
  }

  // RunInit returns 0 or 1, so -1 cannot pass for a result when Run was not called.
  int status = -1;
};

TEST(InitTest, StoresTheProjectOfTheWorkingFolder) {
  // Nested names make nested folders; a second init replaces the record.
  for (const std::string& project : {std::string("shop"), platform::JoinPath({"team", "shop"})}) {
    Rig r;
    // The old record lies where the new one must go, so the comparison of the full text below
    // fails if any of it remains.
    r.files.AddFile(r.Config({project, "config.js"}), "{\"stale\": true}");
    EXPECT_EQ(r.Run(project), "Project " + project +
                                  " configured:\n"
                                  "  with main mind map: main.mm\n"
                                  "  located at home folder: " +
                                  *r.system.current_folder + "\n");
    EXPECT_EQ(r.status, 0) << project;
    // The expected fields go by position: UID, Server, Project, MainMindMap, MainMindMapHome.
    // Swapped texts could still compile, so keep this order.
    EXPECT_EQ(
        r.files.Content(r.Config({project, "config.js"})),
        config::ProjectConfigFileText({"U1", "eu", project, "main.mm", *r.system.current_folder}))
        << project;
  }
}

TEST(InitTest, FailuresAreReportedAndStoreNothing) {
  const std::string no_authorization =
      "Error loading authorization. Have you run 'corvela authorize' yet?\n";
  // A case is a change made to a working Rig and the exact output that must follow; status 1 and
  // the absent record are the same for the whole table and are checked in the loop.
  struct Case {
    const char* name;
    void (*set_up)(Rig&);
    std::string out;
  } cases[] = {
      {"not authorized",
       [](Rig& r) {
         // The constructor has already stored the authorization under /home/u, so moving the home
         // to /home/v leaves init with none to find.
         r.system.home = platform::JoinPath({"/home", "v"});
       },
       no_authorization},
      {"authorization unreadable",
       [](Rig& r) { r.files.FailRead(r.Config({"authorization.js"}), "read: denied"); },
       no_authorization},
      {"authorization malformed",
       [](Rig& r) { r.files.AddFile(r.Config({"authorization.js"}), "{"); }, no_authorization},
      {"no working folder",
       [](Rig& r) { r.system.current_folder = Fail("getwd: No such file or directory"); },
       "Error getting current directory: getwd: No such file or directory\n"},
      {"save fails",
       [](Rig& r) {
         // Reading the authorization still works; the failure comes at the last step, and its
         // message must reach the output unchanged.
         r.files.FailReplace(r.Config({"shop", "config.js"}), "write: disk full");
       },
       "Error saving project configuration: write: disk full\n"},
      {"configuration folder is a file", [](Rig& r) { r.files.AddFile(r.Config({"shop"}), "x"); },
       "Error saving project configuration: open " +
           platform::JoinPath({"/home", "u", ".corvela", "shop", "config.js"}) +
           ": Not a directory\n"},
      // Stored with replacement characters, the folder would not exist.
      {"working folder not UTF-8",
       [](Rig& r) { r.system.current_folder = std::string("/caf\xe9"); },
       "Error saving project configuration: the working folder \"/caf\\xe9\" is not valid "
       "UTF-8\n"},
  };
  for (const Case& c : cases) {
    Rig r;
    // This must come before Run, which reads the fakes as they stand at that moment.
    c.set_up(r);
    EXPECT_EQ(r.Run("shop"), c.out) << c.name;
    EXPECT_EQ(r.status, 1) << c.name;
    EXPECT_EQ(r.files.Content(r.Config({"shop", "config.js"})), std::nullopt) << c.name;
  }

  // The table runs with the default map name, so a bad one needs its own run. The byte 0xff occurs
  // in no UTF-8 text, and the message shows it escaped as \xff.
  Rig bad_map;
  EXPECT_EQ(bad_map.Run("shop", "m\xff.mm"),
            "Error saving project configuration: the main mind map name \"m\\xff.mm\" is not "
            "valid UTF-8\n");
  EXPECT_EQ(bad_map.status, 1);
  EXPECT_EQ(bad_map.files.Content(bad_map.Config({"shop", "config.js"})), std::nullopt);

  Rig r;
  EXPECT_EQ(r.Run(platform::JoinPath({"..", "x"})),
            "Error saving project configuration: project name \"" +
                platform::JoinPath({"..", "x"}) +
                "\" must name a folder inside the configuration folder\n");
  EXPECT_EQ(r.status, 1);
  // The full list is compared because a record stored through ".." would land outside the
  // configuration folder, where a look at one expected path would miss it. The working folder is
  // absent from the list since the fake system holds it as a mere string.
  EXPECT_EQ(r.files.Paths(),
            (std::vector<std::string>{platform::JoinPath({"/home"}), r.system.home, r.Config({}),
                                      r.Config({"authorization.js"})}));
}

// Covers what a direct call of RunInit skips. With a word missing, the command tree must refuse
// the count itself, since RunInit would take the absent map name as an empty string.
TEST(InitTest, RunsThroughTheCommandTree) {
  const std::string outside = platform::JoinPath({"..", "x"});
  struct Case {
    const char* name;
    std::vector<std::string> words;
    int status;
    std::string out;
    std::string project;  // whose file is stored; empty: none
  } cases[] = {
      {"init",
       {"init", "shop", "main.mm"},
       0,
       "Project shop configured:\n  with main mind map: main.mm\n  located at home folder: " +
           platform::JoinPath({"/work", "maps"}) + "\n",
       "shop"},
      {"alias and debug",
       {"i", "-d", "shop", "main.mm"},
       0,
       "Project shop configured:\n  with main mind map: main.mm\n  located at home folder: " +
           platform::JoinPath({"/work", "maps"}) + "\n",
       "shop"},
      {"name outside the configuration folder",
       {"init", outside, "main.mm"},
       1,
       "Error saving project configuration: project name \"" + outside +
           "\" must name a folder inside the configuration folder\n",
       ""},
      {"a word missing", {"init", "shop"}, 1, "accepts 2 arg(s), received 1\n", ""},
  };
  for (const Case& c : cases) {
    FakeProgram program;
    program.system.home = platform::JoinPath({"/home", "u"});
    program.system.current_folder = platform::JoinPath({"/work", "maps"});
    // An ASSERT, because without a stored authorization the runs below would fail for a reason
    // unrelated to the case.
    ASSERT_TRUE(program.Store().SaveAuthorization(config::Authorization{
        .Email = "a@b.c", .Machine = "box", .Server = "eu", .User = {.UID = "U1"}}));
    // Taken after the authorization is stored, so a difference later can come only from the
    // command itself.
    const std::vector<std::string> before = program.files.Paths();
    EXPECT_EQ(program.Run(c.words), c.status) << c.name;
    EXPECT_EQ(program.out, c.out) << c.name;
    if (c.project.empty()) {
      // A refused command must leave no new file or folder behind, not even an empty project
      // folder.
      EXPECT_EQ(program.files.Paths(), before) << c.name;
      continue;
    }
    EXPECT_EQ(program.err, "") << c.name;
    EXPECT_EQ(program.files.Content(
                  platform::JoinPath({program.system.home, ".corvela", c.project, "config.js"})),
              config::ProjectConfigFileText(
                  {"U1", "eu", c.project, "main.mm", platform::JoinPath({"/work", "maps"})}))
        << c.name;
  }
}

}  // namespace
}  // namespace crv::cmd
