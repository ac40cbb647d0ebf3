/*
 * Runs the store on an in-memory file system that can be told to fail a replace or a read of one
 * path. Each test first saves a project without faults and notes the file's bytes, then arms a
 * fault and calls the store again. It then checks that the injected message comes back unchanged
 * and that the noted bytes are still there.
 */
#include "config/store.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/records_json.h"
#include "platform/path.h"
#include "platform/testing/memory_file_system.h"

namespace crv::config {
namespace {

// The store takes only checked names.
ProjectName Name(std::string_view text) { return ProjectName::Parse(text).value(); }

// Faults that the real file system shows only on a crash or a race.
class StoreFaultTest : public ::testing::Test {
 protected:
  // Starts from the store's own folder, so Path({}) is the configuration folder itself.
  std::string Path(std::initializer_list<std::string_view> below_config) const {
    std::string path = store_.ConfigDir();
    for (std::string_view element : below_config) path = platform::JoinPath({path, element});
    return path;
  }

  const std::string home_ = platform::JoinPath({"/home", "u"});
  platform::MemoryFileSystem files_;
  // Declared last because members are initialised in order: the store is built from home_ and
  // keeps a reference to files_.
  const Store store_{files_, home_};
};

TEST_F(StoreFaultTest, InterruptedSaveKeepsPreviousFile) {
  const ProjectConfig first{"u", "s", "p", "m", "/maps/one"};
  ASSERT_TRUE(store_.SaveProjectConfig(Name("p"), first));
  const std::string file = Path({"p", "config.js"});
  const std::string before = *files_.Content(file);

  // Armed only after the first save, so there is an earlier file to preserve.
  files_.FailReplace(file, "simulated crash");
  const ProjectConfigWithPush second{
      "u2", "s", "p", "m", "/maps/two", PushResponse{std::vector<PushResult>{{"t", "c"}}}};
  auto saved = store_.SaveProjectConfigWithPush(Name("p"), second);
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error().message, "simulated crash");
  // The save offered the whole new content before it was cut short.
  ASSERT_EQ(files_.Replaces().size(), 2u);
  EXPECT_EQ(files_.Replaces().back().bytes, ProjectConfigWithPushFileText(second));
  EXPECT_EQ(files_.Content(file), before);
  // Only the folders, the project file and its lock file may exist: an interrupted save leaves no
  // extra file behind.
  EXPECT_EQ(files_.Paths(),
            (std::vector<std::string>{platform::JoinPath({"/home"}), home_, Path({}), Path({"p"}),
                                      file, file + ".lock"}));
}

TEST_F(StoreFaultTest, UnreadableFilesAreReportedAndLeftAlone) {
  const ProjectConfigWithPush project{"u", "s", "p", "m", "/maps", std::nullopt};
  ASSERT_TRUE(store_.SaveProjectConfigWithPush(Name("p"), project));
  files_.AddFile(Path({"authorization.js"}), "{}");
  const std::string file = Path({"p", "config.js"});
  const std::string before = *files_.Content(file);
  files_.FailRead(file, "read " + file + ": Input/output error");
  files_.FailRead(Path({"authorization.js"}), "read a: Input/output error");

  auto loaded = store_.LoadProjectConfig(Name("p"));
  ASSERT_FALSE(loaded);
  EXPECT_EQ(loaded.error().message, "read " + file + ": Input/output error");
  // The passed project equals the stored one, so the read fault alone stops this save, not a
  // changed project.
  auto pushed = store_.SaveLastPush(Name("p"), project, PushResponse{});
  ASSERT_FALSE(pushed);
  EXPECT_EQ(pushed.error().message, "read " + file + ": Input/output error");
  EXPECT_EQ(files_.Content(file), before);
  auto authorization = store_.LoadAuthorization();
  ASSERT_FALSE(authorization);
  EXPECT_EQ(authorization.error().message, "read a: Input/output error");
}

}  // namespace
}  // namespace crv::config
