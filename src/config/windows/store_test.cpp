/*
 * Runs the store on the real Windows file system, inside a temporary home folder. The fixture
 * redirects USERPROFILE there before each test and puts the old value back afterwards. Tests reach
 * the store through store(), which looks up the home folder anew, and compare the files' raw bytes
 * with the text that the JSON functions give.
 */
#include "config/store.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>

#include "config/records_json.h"
#include "platform/file_system.h"
#include "platform/path.h"
#include "platform/system.h"
#include "platform/windows/wide.h"

namespace crv::config {
namespace {

namespace fs = std::filesystem;

std::string ReadBytes(const std::string& path) {
  // Binary mode keeps line ends as they are on disk; text mode would turn CR LF into LF and hide a
  // stray CR.
  std::ifstream in(fs::path(platform::Widen(path)), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void SetHome(const std::optional<std::string>& value) {
  // A null pointer deletes the variable, while an empty string sets it to empty. The widened
  // temporary lives until the call has returned, so its c_str() stays valid.
  SetEnvironmentVariableW(L"USERPROFILE", value ? platform::Widen(*value).c_str() : nullptr);
}

// The store takes only checked names.
ProjectName Name(std::string_view text) { return ProjectName::Parse(text).value(); }

// Points USERPROFILE at a fresh folder whose name is not ASCII.
class WindowsStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Kept as an optional, so that a variable that was not set is deleted again in TearDown
    // instead of becoming empty.
    saved_home_ = platform::RealSystem().GetEnv("USERPROFILE");
    wchar_t temp[MAX_PATH + 1];
    ASSERT_NE(GetTempPathW(MAX_PATH + 1, temp), 0u);
    home_ = platform::JoinPath({platform::Narrow(temp), "crv-store-J\xC3\xA9r\xC3\xB4me-" +
                                                            std::to_string(GetCurrentProcessId())});
    // Process ids are reused, so a folder left by an earlier run may bear the same name.
    fs::remove_all(fs::path(platform::Widen(home_)));
    fs::create_directories(fs::path(platform::Widen(home_)));
    SetHome(home_);
  }
  void TearDown() override {
    SetHome(saved_home_);
    fs::remove_all(fs::path(platform::Widen(home_)));
  }

  // The store of the home folder that USERPROFILE names at the moment.
  static Store store() {
    // A store fixes its folder when it is built, so one kept across SetHome would still point at
    // the old home.
    return Store(platform::RealFileSystem(), platform::RealSystem().HomeFolder());
  }

  std::string home_;
  std::optional<std::string> saved_home_;
};

TEST_F(WindowsStoreTest, ConfigDirFollowsUserProfile) {
  EXPECT_EQ(store().ConfigDir(), home_ + "\\.corvela");
  // The trailing backslash must not be doubled when ".corvela" is joined on.
  SetHome("C:\\Users\\u\\");
  EXPECT_EQ(store().ConfigDir(), "C:\\Users\\u\\.corvela");
  SetHome("");
  EXPECT_EQ(store().ConfigDir(), ".corvela");
  SetHome(std::nullopt);
  EXPECT_EQ(store().ConfigDir(), ".corvela");
}

TEST_F(WindowsStoreTest, ProjectsWithUnicodeAndNestedNames) {
  struct Case {
    const char* name;
    std::string project;
    std::string want_file;
  } cases[] = {
      {"accented", "caf\xC3\xA9", "caf\xC3\xA9\\config.js"},
      {"CJK", "\xE5\x9C\xB0\xE5\x9B\xB3", "\xE5\x9C\xB0\xE5\x9B\xB3\\config.js"},
      {"slash", "a/b", "a\\b\\config.js"},
      {"backslash", "c\\d", "c\\d\\config.js"},
  };
  // Either kind of slash in a name makes nested folders: "a/b" is stored in a\b\config.js. The map
  // path holds backslashes, so loading it back also checks that they survive the JSON text.
  for (const Case& c : cases) {
    ProjectConfig config{"u", "s", c.project, "main.mm", "C:\\maps\\" + c.project};
    ASSERT_TRUE(store().SaveProjectConfig(Name(c.project), config)) << c.name;
    EXPECT_EQ(ReadBytes(store().ConfigDir() + "\\" + c.want_file), ProjectConfigFileText(config))
        << c.name;
    auto loaded = store().LoadProjectConfig(Name(c.project));
    ASSERT_TRUE(loaded) << c.name << ": " << loaded.error().message;
    EXPECT_EQ(loaded->MainMindMapHome, config.MainMindMapHome) << c.name;
  }
}

TEST_F(WindowsStoreTest, AuthorizationRoundTripAndMissingFile) {
  auto missing = store().LoadAuthorization();
  ASSERT_FALSE(missing);
  // Only the start is compared, which leaves the system's own wording of the cause open.
  EXPECT_THAT(missing.error().message,
              ::testing::StartsWith("open " + home_ + "\\.corvela\\authorization.js: "))
      << missing.error().message;

  Authorization authorization{"a@b.c", "box", "prod", {"uid-1"}, 1712000000123};
  ASSERT_TRUE(store().SaveAuthorization(authorization));
  const std::string text = ReadBytes(home_ + "\\.corvela\\authorization.js");
  EXPECT_EQ(text, AuthorizationFileText(authorization));
  EXPECT_EQ(text.find('\r'), std::string::npos);
  auto loaded = store().LoadAuthorization();
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->User.UID, "uid-1");
}

}  // namespace
}  // namespace crv::config
