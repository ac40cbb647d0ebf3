/*
 * Runs the store against real files, in a home folder that the fixture makes under /tmp and
 * removes after the test. Saved files are checked byte for byte against the text builders of
 * records_json.h, and several are loaded again as well. The environment and the umask belong to
 * the whole process, so the fixture sets both before a test and puts the former values back
 * afterwards. Several tests also look at what a failed or refused save leaves on disk.
 */
#include "config/store.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "config/records_json.h"
#include "platform/file_system.h"
#include "platform/system.h"

namespace crv::config {
namespace {

namespace fs = std::filesystem;

// Gives an empty string for a file that cannot be opened, so a match with a non-empty text also
// proves that the file exists.
std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The stream's destructor flushes and closes the file before the store gets to open it. The folder
// must exist already, since an output stream creates no folders.
void WriteFile(const fs::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

// Permission bits alone, the file type masked off. A failed stat is recorded with EXPECT, as
// ASSERT cannot be used in a function that returns a value; the zeroed struct then gives 0.
unsigned Mode(const fs::path& path) {
  struct stat st {};
  EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
  return st.st_mode & 0777;
}

// Lists whatever lies in the folder, so a temporary file left behind would show up too. Sorted
// because directory iteration has no defined order.
std::vector<std::string> Names(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

// The store takes only checked names.
ProjectName Name(std::string_view text) { return ProjectName::Parse(text).value(); }

// Points HOME at a fresh folder (and the umask at 022) for one test.
class StoreTest : public ::testing::Test {
 protected:
  // mkdtemp fills in the X's in place, hence the writable array. HOME is read before it is
  // changed, and .corvela is not created here, so that a test can see the store make it.
  void SetUp() override {
    char pattern[] = "/tmp/crv-store-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root_ = pattern;
    home_ = root_ / "home";
    fs::create_directory(home_);
    saved_home_ = platform::RealSystem().GetEnv("HOME");
    setenv("HOME", home_.c_str(), 1);
    // With this mask a folder requested as 0777 comes out as 0755 and a file requested as 0666 as
    // 0644, whatever umask the test runner had.
    saved_umask_ = umask(022);
  }

  void TearDown() override {
    umask(saved_umask_);
    // Without a saved value HOME is removed again, not left behind as an empty string.
    if (saved_home_) {
      setenv("HOME", saved_home_->c_str(), 1);
    } else {
      unsetenv("HOME");
    }
    // Listing and emptying the root takes owner read, write and search rights on it, so these are
    // added before the removal.
    fs::permissions(root_, fs::perms::owner_all, fs::perm_options::add);
    fs::remove_all(root_);
  }

  fs::path config_dir() const { return home_ / ".corvela"; }

  // The store of the home folder that HOME names at the moment.
  static Store store() {
    // Builds a new store on each call, so a load after a save goes through an object that did not
    // do the saving, and a changed HOME counts from the next call on.
    return Store(platform::RealFileSystem(), platform::RealSystem().HomeFolder());
  }

  fs::path root_, home_;
  std::optional<std::string> saved_home_;
  mode_t saved_umask_ = 0;
};

TEST_F(StoreTest, ConfigDirFollowsHome) {
  EXPECT_EQ(store().ConfigDir(), config_dir().string());
  // The trailing slash must not lead to a doubled one in the result.
  setenv("HOME", "/home/u/", 1);
  EXPECT_EQ(store().ConfigDir(), "/home/u/.corvela");
  // Without HOME the password database names the home folder, so no state
  // lands in whatever folder the command runs in.
  const passwd* user = getpwuid(getuid());
  ASSERT_NE(user, nullptr);
  // getpwuid may reuse its record on a later call, so the path is copied into a string before the
  // store is asked for its folder.
  const std::string from_passwd = (fs::path(user->pw_dir) / ".corvela").string();
  setenv("HOME", "", 1);
  EXPECT_EQ(store().ConfigDir(), from_passwd);
  unsetenv("HOME");
  EXPECT_EQ(store().ConfigDir(), from_passwd);
  // Only when no home folder is known at all is the folder relative.
  EXPECT_EQ(Store(platform::RealFileSystem(), "").ConfigDir(), ".corvela");
}

TEST_F(StoreTest, AuthorizationRoundTripWithFolderAndFileModes) {
  // The time stamp needs more than 32 bits, so a narrowed value would fail the comparison after
  // loading.
  Authorization authorization{"a@b.c", "box", "prod", {"uid-1"}, 1712000000123};
  ASSERT_TRUE(store().SaveAuthorization(authorization));
  const fs::path file = config_dir() / "authorization.js";
  EXPECT_EQ(ReadFile(file), AuthorizationFileText(authorization));
  EXPECT_EQ(Mode(config_dir()), 0755u);
  EXPECT_EQ(Mode(file), 0644u);

  auto loaded = store().LoadAuthorization();
  ASSERT_TRUE(loaded) << loaded.error().message;
  EXPECT_EQ(loaded->Email, "a@b.c");
  EXPECT_EQ(loaded->Server, "prod");
  EXPECT_EQ(loaded->User.UID, "uid-1");
  EXPECT_EQ(loaded->CreatedAt, 1712000000123);
}

// The old file has 5002 bytes, far more than the text of an empty record. A save that wrote over
// it without cutting it off would leave blanks and the old "{}" after the new closing brace, and a
// leftover temporary file would show in the folder listing.
TEST_F(StoreTest, SaveOverLongerFileLeavesNoTrace) {
  fs::create_directory(config_dir());
  WriteFile(config_dir() / "authorization.js", std::string(5000, ' ') + "{}");
  ASSERT_TRUE(store().SaveAuthorization(Authorization{}));
  const std::string text = ReadFile(config_dir() / "authorization.js");
  EXPECT_EQ(text, AuthorizationFileText(Authorization{}));
  EXPECT_EQ(text.back(), '}');
  EXPECT_EQ(Names(config_dir()), std::vector<std::string>{"authorization.js"});
}

TEST_F(StoreTest, SaveAuthorizationCreatesMissingHomeAndReportsWriteError) {
  // Two levels, new and home, are missing above .corvela, and the save has to create all three.
  setenv("HOME", (root_ / "new" / "home").c_str(), 1);
  ASSERT_TRUE(store().SaveAuthorization(Authorization{}));
  EXPECT_TRUE(fs::is_regular_file(root_ / "new" / "home" / ".corvela" / "authorization.js"));

  // A file where the folder should be: the creation is skipped and the write
  // reports its own error.
  setenv("HOME", home_.c_str(), 1);
  WriteFile(config_dir(), "x");
  auto saved = store().SaveAuthorization(Authorization{});
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error().message,
            "open " + (config_dir() / "authorization.js").string() + ": Not a directory");
}

TEST_F(StoreTest, LoadErrors) {
  auto missing = store().LoadAuthorization();
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message,
            "open " + (config_dir() / "authorization.js").string() + ": No such file or directory");
  // Makes .corvela as well, which the authorization file written further down relies on.
  fs::create_directories(config_dir() / "p");
  WriteFile(config_dir() / "p" / "config.js", "");
  // A file of no bytes is a parse error, not a record of defaults.
  auto empty = store().LoadProjectConfig(Name("p"));
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error().message, "unexpected end of JSON input");
  // A time stamp in quotes is refused, although its text is a number.
  WriteFile(config_dir() / "authorization.js", R"({"createdAt":"1"})");
  EXPECT_FALSE(store().LoadAuthorization());
}

TEST_F(StoreTest, ProjectFolders) {
  struct Case {
    const char* name;
    std::string project;
    fs::path want_file;
  } cases[] = {
      {"plain", "shop", config_dir() / "shop" / "config.js"},
      {"blank in name", "my shop", config_dir() / "my shop" / "config.js"},
      {"nested", "a/b", config_dir() / "a" / "b" / "config.js"},
      {"cleaned", "x/./y//z", config_dir() / "x" / "y" / "z" / "config.js"},
      {"empty name", "", config_dir() / "config.js"},
  };
  for (const Case& c : cases) {
    ProjectConfig config{"u", "s", c.project, "main.mm", "/maps"};
    ASSERT_TRUE(store().SaveProjectConfig(Name(c.project), config)) << c.name;
    EXPECT_EQ(ReadFile(c.want_file), ProjectConfigFileText(config)) << c.name;
    EXPECT_EQ(Mode(c.want_file), 0644u) << c.name;
    EXPECT_EQ(Mode(c.want_file.parent_path()), 0755u) << c.name;
    auto loaded = store().LoadProjectConfig(Name(c.project));
    ASSERT_TRUE(loaded) << c.name;
    EXPECT_EQ(loaded->Project, c.project) << c.name;
    // Loading gives the record type that can hold a last push; it stays absent here because this
    // kind of save writes none.
    EXPECT_FALSE(loaded->LastPush) << c.name;
  }
}

// Where the blocking file sits decides which step reports. As .corvela itself it makes the folder
// creation fail, and unlike the authorization save this one returns that error. As .corvela/p it
// lets the save get as far as opening config.js, and the open fails.
TEST_F(StoreTest, ProjectSaveReturnsFolderCreationError) {
  WriteFile(config_dir(), "x");
  auto saved = store().SaveProjectConfig(Name("p"), ProjectConfig{});
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error().message, "mkdir " + config_dir().string() + ": not a directory");

  fs::remove(config_dir());
  fs::create_directory(config_dir());
  WriteFile(config_dir() / "p", "x");
  auto with_push = store().SaveProjectConfigWithPush(Name("p"), ProjectConfigWithPush{});
  ASSERT_FALSE(with_push);
  EXPECT_EQ(with_push.error().message,
            "open " + (config_dir() / "p" / "config.js").string() + ": Not a directory");
  // The blocking file is still the one entry, so the failed save left nothing beside it.
  EXPECT_EQ(Names(config_dir()), std::vector<std::string>{"p"});
}

// A default PushResponse is a last push whose result list is absent. It is written as null and
// loads as present, which keeps it apart from a project that was never pushed. Saving the plain
// record replaces the file instead of merging into it, and so drops the member.
TEST_F(StoreTest, PushThenInitDropsLastPush) {
  ProjectConfigWithPush pushed{"u", "s", "p", "m", "/maps", PushResponse{}};
  ASSERT_TRUE(store().SaveProjectConfigWithPush(Name("p"), pushed));
  EXPECT_NE(ReadFile(config_dir() / "p" / "config.js").find("\"results\": null"),
            std::string::npos);
  ASSERT_TRUE(store().LoadProjectConfig(Name("p"))->LastPush);
  ASSERT_TRUE(store().SaveProjectConfig(Name("p"), ProjectConfig{"u", "s", "p", "m", "/maps"}));
  EXPECT_EQ(ReadFile(config_dir() / "p" / "config.js").find("lastPush"), std::string::npos);
  EXPECT_FALSE(store().LoadProjectConfig(Name("p"))->LastPush);
}

// The ".." rule looks at whole elements: "..x", "x.." and "a/..b" pass, while "a/../b" is refused
// even though it would resolve to a folder inside. A backslash is an ordinary character in a POSIX
// path, so "..\x" is a single element and passes.
TEST_F(StoreTest, ProjectNamesMustStayInsideTheConfigurationFolder) {
  struct Case {
    const char* name;
    bool valid;
  } cases[] = {
      {"shop", true},    {"a/b", true},   {"a/./b", true}, {"", true},     {"..x", true},
      {"x..", true},     {"a/..b", true}, {"..\\x", true}, {"..", false},  {"../x", false},
      {"a/../b", false}, {"a/..", false}, {"/etc", false}, {"//x", false}, {"a//../../x", false},
  };
  for (const Case& c : cases) {
    auto name = ProjectName::Parse(c.name);
    EXPECT_EQ(name.has_value(), c.valid) << c.name;
    if (name) {
      // An accepted name is kept as given: "a/./b" is not cleaned at this point.
      EXPECT_EQ(name->Text(), c.name);
    }
  }
  // The store takes only a name that passed, so no save or load can reach
  // the file a refused one points at (the commands' tests show it).
  auto refused = ProjectName::Parse("../x");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message,
            "project name \"../x\" must name a folder inside the configuration folder");
}

// The mainMindMap value alone is as long as the limit, so the keys and quotes around it take the
// text over. The refused save must not leave even the folder behind.
TEST_F(StoreTest, SavesNeverWriteWhatLoadsWouldRefuse) {
  ProjectConfig huge{"u", "s", "p", std::string(kStoredFileLimit, 'm'), "/maps"};
  auto saved = store().SaveProjectConfig(Name("p"), huge);
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error().message, "write " + (config_dir() / "p" / "config.js").string() +
                                       ": larger than " + std::to_string(kStoredFileLimit) +
                                       " bytes");
  EXPECT_FALSE(fs::exists(config_dir()));
}

// Plays a push during which the project file changes. pushed_from is the record the push began
// with, and the answer is stored when the file's other members still match it. A different
// lastPush does not count as a change: with M1 stored meanwhile, the answer M2 replaces it.
// Another map folder, or another user and server, does count, and so does a removed project.
TEST_F(StoreTest, LastPushIsStoredOnlyForTheProjectThatWasPushed) {
  const ProjectConfig first{"u", "s", "p", "m", "/maps/one"};
  const PushResponse answer{std::vector<PushResult>{{"map", "M2"}}};
  const ProjectConfigWithPush pushed_from{"u", "s", "p", "m", "/maps/one", std::nullopt};
  const fs::path file = config_dir() / "p" / "config.js";
  struct Case {
    const char* name;
    std::optional<ProjectConfigWithPush> meanwhile;  // written during the push; none: removed
    LastPushSave outcome;
  } cases[] = {
      {"unchanged", pushed_from, LastPushSave::kSaved},
      {"another push meanwhile",
       ProjectConfigWithPush{"u", "s", "p", "m", "/maps/one",
                             PushResponse{std::vector<PushResult>{{"map", "M1"}}}},
       LastPushSave::kSaved},
      {"init from another folder",
       ProjectConfigWithPush{"u", "s", "p", "m", "/maps/two", std::nullopt},
       LastPushSave::kProjectChanged},
      {"init after another authorize",
       ProjectConfigWithPush{"u2", "eu", "p", "m", "/maps/one", std::nullopt},
       LastPushSave::kProjectChanged},
      {"removed", std::nullopt, LastPushSave::kProjectChanged},
  };
  for (const Case& c : cases) {
    // Gives each case the same start, whatever the one before it left on disk.
    ASSERT_TRUE(store().SaveProjectConfig(Name("p"), first)) << c.name;
    if (c.meanwhile) {
      ASSERT_TRUE(store().SaveProjectConfigWithPush(Name("p"), *c.meanwhile)) << c.name;
    } else {
      fs::remove_all(config_dir() / "p");
    }
    const std::string before = c.meanwhile ? ReadFile(file) : "";
    auto stored = store().SaveLastPush(Name("p"), pushed_from, answer);
    // A changed project is an outcome and not an error, so the call succeeds in all five cases and
    // its value tells them apart.
    ASSERT_TRUE(stored) << c.name << ": " << stored.error().message;
    EXPECT_EQ(*stored, c.outcome) << c.name;
    if (c.outcome == LastPushSave::kSaved) {
      // Both cases that end in kSaved have a record written meanwhile, so there is one to
      // dereference. The expected file is that record with the answer put in as its last push.
      ProjectConfigWithPush expected = *c.meanwhile;
      expected.LastPush = answer;
      EXPECT_EQ(ReadFile(file), ProjectConfigWithPushFileText(expected)) << c.name;
    } else if (c.meanwhile) {
      EXPECT_EQ(ReadFile(file), before) << c.name;
    } else {
      // Storing the answer must not bring a removed project back.
      EXPECT_FALSE(fs::exists(config_dir() / "p")) << c.name;
    }
  }
}

TEST_F(StoreTest, LastPushLeavesAFileItCannotReadAlone) {
  ASSERT_TRUE(store().SaveProjectConfig(Name("p"), ProjectConfig{"u", "s", "p", "m", "/maps"}));
  const fs::path file = config_dir() / "p" / "config.js";
  WriteFile(file, "{not json");
  // Text that does not parse cannot be compared with the pushed record. That comes back as an
  // error, not as kProjectChanged, and the file keeps its bytes.
  auto stored = store().SaveLastPush(
      Name("p"), ProjectConfigWithPush{"u", "s", "p", "m", "/maps", std::nullopt}, PushResponse{});
  EXPECT_FALSE(stored);
  EXPECT_EQ(ReadFile(file), "{not json");
}

}  // namespace
}  // namespace crv::config
