/*
 * Checks the walk's order, names, sizes and errors against real folders and links, and the entry
 * name rules against a table of plain strings. The fixture builds a scratch tree for each test and
 * removes it afterwards. Tests add files through File, walk the tree with WalkMapHome and compare
 * the names in walk order.
 */
#include "pack/map_walk.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace crv::pack {
namespace {

namespace fs = std::filesystem;

// The expected names assume "/" as the separator, which is why a backslash stays. "/m//p" is no
// prefix of "/m/p/a.txt", so just the leading slash goes and "m/p/a.txt" is left. For the root
// folder the prefix is itself the slash, and "a.txt" remains with nothing more to cut.
TEST(EntryNameTest, Cases) {
  struct Case {
    const char* name;
    std::string_view map_home;
    std::string_view path;
    std::string_view entry;
  };
  const Case cases[] = {
      {"file in the map home", "/m/p", "/m/p/a.txt", "a.txt"},
      {"file in a subfolder", "/m/p", "/m/p/sub/b.txt", "sub/b.txt"},
      {"map home with a trailing separator", "/m/p/", "/m/p/a.txt", "a.txt"},
      {"root folder", "/", "/a.txt", "a.txt"},
      {"map home that is not a prefix", "/m//p", "/m/p/a.txt", "m/p/a.txt"},
      {"prefix compared with letter case", "/M/p", "/m/p/a.txt", "m/p/a.txt"},
      {"the map home itself", "/m/p/a.txt", "/m/p/a.txt", ""},
      {"backslash stays", "/m/p", "/m/p/a\\b.txt", "a\\b.txt"},
      {"only one separator is cut", "/m/p", "/m/p//a", "/a"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(EntryNameFor(c.map_home, c.path), c.entry) << c.name;
  }
}

class MapWalkTest : public testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes running at the same time apart; clearing the folder
    // first removes what an interrupted run with the same id left behind.
    root_ = fs::temp_directory_path() / ("crv-walk-" + std::to_string(::getpid()));
    fs::remove_all(root_);
    fs::create_directories(root_);
    // The map home sits one level below the scratch root, so a test can put a link beside it
    // without the walk of the home finding that link.
    home_ = (root_ / "home").string();
    fs::create_directories(home_);
  }
  void TearDown() override { fs::remove_all(root_); }

  void File(const std::string& relative, const std::string& bytes) {
    const fs::path path = fs::path(home_) / relative;
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
  }

  static std::vector<std::string> Names(const MapWalk& walk) {
    std::vector<std::string> names;
    for (const MapFile& file : walk.files) names.push_back(file.name);
    return names;
  }

  fs::path root_;
  std::string home_;
};

TEST_F(MapWalkTest, ByteOrderDepthFirstWithoutFoldersOrLinkedFolders) {
  File("a.txt", "aa");
  File("B.txt", "b");
  File("sub/c.txt", "ccc");
  File("sub/deeper/d.txt", "");
  File("sub2/e.txt", "e");
  File(".hidden/h", "h");
  File("z\xc3\xa9", "z");
  fs::create_directories(fs::path(home_) / "empty");
  fs::create_symlink(fs::path(home_) / "a.txt", fs::path(home_) / "link-to-file");
  fs::create_directory_symlink(fs::path(home_) / "sub", fs::path(home_) / "link-to-folder");

  const MapWalk walk = WalkMapHome(platform::RealFileSystem(), home_);
  ASSERT_FALSE(walk.error.has_value()) << walk.error->message;
  // In bytes "." (0x2e) sorts before "B" (0x42) and "B" before "a" (0x61). "sub" is walked whole
  // before "sub2", "link-to-folder" stands as one entry with nothing below it, and "empty" gives
  // no entry.
  const std::vector<std::string> expected = {".hidden/h",        "B.txt",          "a.txt",
                                             "link-to-file",     "link-to-folder", "sub/c.txt",
                                             "sub/deeper/d.txt", "sub2/e.txt",     "z\xc3\xa9"};
  EXPECT_EQ(Names(walk), expected);
  EXPECT_EQ(walk.files[1].path, home_ + "/B.txt");
  EXPECT_EQ(walk.files[5].path, home_ + "/sub/c.txt");
  // A link counts with the size of its target.
  EXPECT_EQ(walk.files[3].size, 2u);
  EXPECT_EQ(walk.files[5].size, 3u);
}

TEST_F(MapWalkTest, MapHomeWrittenDifferentlyStillWalks) {
  File("sub/c.txt", "c");
  // Walked paths are cleaned, so a map home with a trailing separator is a
  // prefix and one with a doubled separator is not.
  const MapWalk trailing = WalkMapHome(platform::RealFileSystem(), home_ + "/");
  EXPECT_EQ(Names(trailing), std::vector<std::string>{"sub/c.txt"});
  // The doubled separator stops the home from matching the start of the cleaned path, so the entry
  // name is the whole path without its first slash, hence substr(1) below.
  const MapWalk doubled = WalkMapHome(platform::RealFileSystem(), root_.string() + "//home");
  ASSERT_EQ(doubled.files.size(), 1u);
  EXPECT_EQ(doubled.files[0].name, (root_ / "home/sub/c.txt").string().substr(1));
}

TEST_F(MapWalkTest, MapHomeThatIsAFileOrALinkToAFolder) {
  File("only.txt", "12345");
  const MapWalk single = WalkMapHome(platform::RealFileSystem(), home_ + "/only.txt");
  ASSERT_EQ(single.files.size(), 1u);
  EXPECT_EQ(single.files[0].name, "");
  EXPECT_EQ(single.files[0].path, home_ + "/only.txt");
  EXPECT_EQ(single.files[0].size, 5u);

  const std::string link = (root_ / "linked-home").string();
  fs::create_directory_symlink(home_, link);
  // StatInfo follows the link at the root, so the walk goes in. Paths are built from the link's
  // own path, which is then cut off as the prefix, leaving the same name as a walk of the real
  // folder.
  EXPECT_EQ(Names(WalkMapHome(platform::RealFileSystem(), link)),
            std::vector<std::string>{"only.txt"});
}

// An empty folder is a successful walk with no files. A missing one fails at the first StatInfo,
// before any listing, so the message starts with "stat".
TEST_F(MapWalkTest, EmptyAndMissingMapHomes) {
  const MapWalk empty = WalkMapHome(platform::RealFileSystem(), home_);
  EXPECT_TRUE(empty.files.empty());
  EXPECT_FALSE(empty.error.has_value());

  const std::string missing = home_ + "/gone";
  const MapWalk walk = WalkMapHome(platform::RealFileSystem(), missing);
  EXPECT_TRUE(walk.files.empty());
  ASSERT_TRUE(walk.error.has_value());
  EXPECT_EQ(walk.error->message, "stat " + missing + ": No such file or directory");
}

}  // namespace
}  // namespace crv::pack
