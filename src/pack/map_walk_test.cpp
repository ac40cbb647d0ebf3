/*
 * Checks how walking and packing behave when a folder cannot be listed or a file no longer matches
 * what was walked. The fixture fills a MemoryFileSystem with four small files, and the tests plant
 * faults in it or in a copy. The pack test feeds the list from WalkMapHome to PackMapFiles, so the
 * walked sizes are what the changed files are measured against.
 */
#include "pack/map_walk.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "codec/byte_sink.h"
#include "codec/zip_writer.h"
#include "pack/map_packer.h"
#include "platform/path.h"
#include "platform/testing/memory_file_system.h"

namespace crv::pack {
namespace {

// Walks and packs over the in-memory file system, for the failures that a
// real one shows only with permissions (which bind no root user) or a race.
class MapFaultTest : public ::testing::Test {
 protected:
  // The names sort with "locked" second and "m" third, so each fault has files before it and after
  // it.
  void SetUp() override {
    files_.AddFile(Path("a.txt"), "a");
    files_.AddFile(platform::JoinPath({home_, "locked", "x"}), "x");
    files_.AddFile(Path("m"), "mmm");
    files_.AddFile(Path("z.txt"), "z");
  }

  std::string Path(const std::string& name) const { return platform::JoinPath({home_, name}); }

  static std::vector<std::string> Names(const MapWalk& walk) {
    std::vector<std::string> names;
    for (const MapFile& file : walk.files) names.push_back(file.name);
    return names;
  }

  const std::string home_ = platform::JoinPath({"/maps", "home"});
  platform::MemoryFileSystem files_;
};

TEST_F(MapFaultTest, UnreadableFolderEndsTheWalkAfterTheFilesBeforeIt) {
  files_.MakeUnreadable(platform::JoinPath({home_, "locked"}));
  const MapWalk walk = WalkMapHome(files_, home_);
  EXPECT_EQ(Names(walk), std::vector<std::string>{"a.txt"});
  ASSERT_TRUE(walk.error.has_value());
  EXPECT_EQ(walk.error->message,
            "open " + platform::JoinPath({home_, "locked"}) + ": Permission denied");
}

TEST_F(MapFaultTest, FilesThatChangeOrFailAfterTheWalkStopThePackBothWays) {
  const MapWalk walk = WalkMapHome(files_, home_);
  ASSERT_FALSE(walk.error.has_value());
  ASSERT_EQ(Names(walk), (std::vector<std::string>{"a.txt", "locked/x", "m", "z.txt"}));
  const std::string m = Path("m");
  // With 3 bytes walked, the first read asks for at most 3 + 1 = 4: the grown file gives 4, the
  // shrunk one gives 1 and then its end. The lambdas capture nothing, so they convert to the plain
  // function pointer.
  struct Case {
    const char* name;
    void (*fault)(platform::MemoryFileSystem&, const std::string& path);
    std::string error;
  } cases[] = {
      // Read one byte past the walked size, which proves the change, and no further.
      {"grown", [](auto& files, auto& path) { files.ChangeWhenOpened(path, "mmmmmmmm"); },
       "read " + m + ": changed during the push (walked 3 bytes, read 4)"},
      {"shrunk", [](auto& files, auto& path) { files.ChangeWhenOpened(path, "m"); },
       "read " + m + ": changed during the push (walked 3 bytes, read 1)"},
      {"unreadable",
       [](auto& files, auto& path) { files.FailRead(path, "open m: Permission denied"); },
       "open m: Permission denied"},
  };
  for (const Case& c : cases) {
    for (int threads : {1, 2}) {
      SCOPED_TRACE(std::string(c.name) + ", threads " + std::to_string(threads));
      platform::MemoryFileSystem files;
      // Each round gets a fresh copy, so a fault planted for one case cannot reach the next.
      for (const MapFile& file : walk.files) files.AddFile(file.path, *files_.Content(file.path));
      c.fault(files, m);
      std::string archive;
      codec::StringSink sink(archive);
      codec::ZipWriter zip(sink);
      std::vector<std::string> announced;
      PackOptions options{.threads = threads, .before_entry = [&](const MapFile& file) {
                            announced.push_back(file.name);
                          }};
      auto packed = PackMapFiles(files, walk.files, zip, options);
      ASSERT_FALSE(packed);
      EXPECT_EQ(packed.error().message, c.error);
      // before_entry runs before a streamed file is opened and before a result deflated ahead is
      // checked, so "m" is announced although it fails, and "z.txt" is not.
      EXPECT_EQ(announced.back(), "m");
    }
  }
}

}  // namespace
}  // namespace crv::pack
