// The push walk with Windows paths: entry names cut the map home off the
// backslash-joined paths and turn the remaining backslashes into "/".
#include "pack/map_walk.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "platform/path.h"
#include "platform/windows/wide.h"

namespace crv::pack {
namespace {

namespace fs = std::filesystem;

// The cases show that the map home is matched byte for byte: when it is not a prefix of the path,
// nothing is cut and the whole path comes back with its backslashes turned into "/".
TEST(WindowsEntryNameTest, Cases) {
  struct Case {
    const char* name;
    std::string_view map_home;
    std::string_view path;
    std::string_view entry;
  };
  const Case cases[] = {
      {"file in the map home", "C:\\maps\\P", "C:\\maps\\P\\a.txt", "a.txt"},
      {"file in a subfolder", "C:\\maps\\P", "C:\\maps\\P\\sub\\b.txt", "sub/b.txt"},
      {"map home with a trailing backslash", "C:\\maps\\P\\", "C:\\maps\\P\\a.txt", "a.txt"},
      {"root folder of a drive", "C:\\", "C:\\a.txt", "a.txt"},
      {"forward slashes do not match", "C:/maps/P", "C:\\maps\\P\\a.txt", "C:/maps/P/a.txt"},
      {"letter case counts", "c:\\maps\\P", "C:\\maps\\P\\a.txt", "C:/maps/P/a.txt"},
      {"the map home itself", "C:\\maps\\P\\a.txt", "C:\\maps\\P\\a.txt", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(EntryNameFor(c.map_home, c.path), c.entry) << c.name;
  }
}

class WindowsMapWalkTest : public testing::Test {
 protected:
  void SetUp() override {
    wchar_t temp[MAX_PATH + 1];
    ASSERT_NE(GetTempPathW(MAX_PATH + 1, temp), 0u);
    // JoinPath cleans the result, so the trailing backslash of the temp folder collapses and home_
    // ends without a separator; the tests append "\\" to it directly. The process id keeps
    // concurrent runs apart, and the last element puts non-ASCII UTF-8 bytes into every walked
    // path.
    home_ = platform::JoinPath({platform::Narrow(temp),
                                "crv-walk-" + std::to_string(GetCurrentProcessId()),
                                "carte \xE5\x9C\xB0\xE5\x9B\xB3"});
    // The parent is the folder named after the process id, so leftovers of an earlier process with
    // the same id go too.
    fs::remove_all(Path(home_).parent_path());
    fs::create_directories(Path(home_));
  }
  void TearDown() override { fs::remove_all(Path(home_).parent_path()); }

  // Widening first matters because on Windows fs::path reads a narrow string in the active code
  // page, not as UTF-8.
  static fs::path Path(const std::string& utf8) { return fs::path(platform::Widen(utf8)); }

  void File(const std::string& relative, const std::string& bytes) {
    const fs::path path = Path(platform::JoinPath({home_, relative}));
    fs::create_directories(path.parent_path());
    // The temporary stream closes at the end of the statement, so the bytes are written out before
    // a walk asks for the size.
    std::ofstream(path, std::ios::binary) << bytes;
  }

  static std::vector<std::string> Names(const MapWalk& walk) {
    std::vector<std::string> names;
    for (const MapFile& file : walk.files) names.push_back(file.name);
    return names;
  }

  std::string home_;
};

// Names sort by byte: 'B' (0x42) comes before 'a' (0x61), then 's' (0x73), then the lead byte
// 0xE5. The folder "empty" yields no entry.
TEST_F(WindowsMapWalkTest, ByteOrderDepthFirstWithUnicodeNames) {
  File("a.txt", "aa");
  File("B.txt", "b");
  File("sub\\c.txt", "ccc");
  File("sub\\m\xC3\xA9moire.mm", "m");
  File("\xE5\x9C\xB0.mm", "z");
  fs::create_directories(Path(platform::JoinPath({home_, "empty"})));

  const MapWalk walk = WalkMapHome(platform::RealFileSystem(), home_);
  ASSERT_FALSE(walk.error.has_value()) << walk.error->message;
  const std::vector<std::string> expected = {"B.txt", "a.txt", "sub/c.txt", "sub/m\xC3\xA9moire.mm",
                                             "\xE5\x9C\xB0.mm"};
  EXPECT_EQ(Names(walk), expected);
  // Only the entry name gets "/"; the path keeps its backslashes for opening the file.
  EXPECT_EQ(walk.files[2].path, home_ + "\\sub\\c.txt");
  EXPECT_EQ(walk.files[2].size, 3u);

  EXPECT_EQ(Names(WalkMapHome(platform::RealFileSystem(), home_ + "\\")), expected);
  // Written with forward slashes, the map home matches no walked path.
  std::string forward = home_;
  std::replace(forward.begin(), forward.end(), '\\', '/');
  const MapWalk slashed = WalkMapHome(platform::RealFileSystem(), forward);
  ASSERT_EQ(slashed.files.size(), expected.size());
  EXPECT_EQ(slashed.files[0].name, forward + "/B.txt");
}

TEST_F(WindowsMapWalkTest, SingleFileAndMissingHome) {
  File("only.txt", "12345");
  const MapWalk single = WalkMapHome(platform::RealFileSystem(), home_ + "\\only.txt");
  ASSERT_EQ(single.files.size(), 1u);
  // The map home is the file itself, so cutting it off leaves nothing.
  EXPECT_EQ(single.files[0].name, "");
  EXPECT_EQ(single.files[0].size, 5u);

  const MapWalk missing = WalkMapHome(platform::RealFileSystem(), home_ + "\\gone");
  EXPECT_TRUE(missing.files.empty());
  ASSERT_TRUE(missing.error.has_value());
  // Only the text before the system's reason is compared.
  EXPECT_TRUE(missing.error->message.starts_with("stat " + home_ + "\\gone: "))
      << missing.error->message;
}

}  // namespace
}  // namespace crv::pack
