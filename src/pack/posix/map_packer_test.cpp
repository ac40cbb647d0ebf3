#include "pack/map_packer.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>

#include "pack/map_walk.h"

namespace crv::pack {
namespace {

namespace fs = std::filesystem;

// Builds "<prefix><number><suffix>" (and keeps g++ 12 from a false warning
// about string concatenation).
std::string Numbered(std::string_view prefix, long number, std::string_view suffix = "") {
  std::string text(prefix);
  text += std::to_string(number);
  text += suffix;
  return text;
}

struct Packed {
  std::string archive;
  std::vector<std::string> announced;                 // entry names, in the order announced
  std::vector<std::pair<size_t, uint64_t>> progress;  // files and bytes done, as told
  std::optional<std::string> error;
};

Packed Pack(const std::vector<MapFile>& files, int threads) {
  Packed packed;
  codec::StringSink sink(packed.archive);
  codec::ZipWriter zip(sink);
  PackOptions options;
  options.threads = threads;
  options.before_entry = [&](const MapFile& file) { packed.announced.push_back(file.name); };
  options.progress = [&](size_t files_done, uint64_t bytes_done) {
    packed.progress.emplace_back(files_done, bytes_done);
  };
  if (auto done = PackMapFiles(platform::RealFileSystem(), files, zip, options); !done) {
    packed.error = done.error().message;
  } else {
    zip.Finish();
  }
  return packed;
}

class MapPackerTest : public testing::Test {
 protected:
  void SetUp() override {
    home_ = fs::temp_directory_path() / ("crv-pack-" + std::to_string(::getpid()));
    fs::remove_all(home_);
    fs::create_directories(home_);
  }
  void TearDown() override { fs::remove_all(home_); }

  void File(const std::string& relative, const std::string& bytes) {
    const fs::path path = home_ / relative;
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
  }

  // Text that deflates well and random bytes that do not, in many sizes,
  // and a few files too large to be deflated ahead.
  void MixedTree() {
    std::mt19937 random(7);
    for (int i = 0; i < 120; ++i) {
      std::string text;
      const int lines = static_cast<int>(random() % 400);
      for (int line = 0; line < lines; ++line) {
        text += Numbered("<node id=\"", random() % 1000, "\">text</node>\n");
      }
      File(Numbered("f", i % 7) + Numbered("/t", i, ".xml"), text);
      if (i % 10 == 0) {
        std::string noise(random() % 300000, '\0');
        for (char& c : noise) c = static_cast<char>(random());
        File(Numbered("n/r", i, ".bin"), noise);
      }
    }
    File("big/one.bin", std::string(5 << 20, 'x'));
    File("big/two.xml", std::string(6 << 20, 'y'));
    File("empty", "");
  }

  std::vector<MapFile> Walk() {
    MapWalk walk = WalkMapHome(platform::RealFileSystem(), home_.string());
    EXPECT_FALSE(walk.error.has_value());
    return walk.files;
  }

  fs::path home_;
};

TEST_F(MapPackerTest, TwoThreadsGiveTheOneThreadArchive) {
  MixedTree();
  const std::vector<MapFile> files = Walk();
  const Packed one = Pack(files, 1);
  ASSERT_FALSE(one.error.has_value()) << *one.error;
  std::vector<std::string> names;
  for (const MapFile& file : files) names.push_back(file.name);
  EXPECT_EQ(one.announced, names);
  // The threads meet at different moments each time.
  for (int round = 0; round < 3; ++round) {
    const Packed two = Pack(files, 2);
    ASSERT_FALSE(two.error.has_value()) << *two.error;
    EXPECT_EQ(two.announced, names);
    EXPECT_TRUE(two.archive == one.archive) << "round " << round;
  }
}

TEST_F(MapPackerTest, ProgressRisesToTheTotalBothWays) {
  MixedTree();
  const std::vector<MapFile> files = Walk();
  // The bytes done once the first n files are in.
  std::vector<uint64_t> boundary{0};
  for (const MapFile& file : files) boundary.push_back(boundary.back() + file.size);
  for (int threads : {1, 2}) {
    const Packed packed = Pack(files, threads);
    ASSERT_FALSE(packed.error.has_value()) << *packed.error;
    ASSERT_FALSE(packed.progress.empty());
    EXPECT_EQ(packed.progress.back(), std::make_pair(files.size(), boundary.back()));
    size_t inside_a_file = 0;
    std::pair<size_t, uint64_t> before{0, 0};
    for (const auto& [files_done, bytes_done] : packed.progress) {
      ASSERT_GE(files_done, before.first) << threads;
      ASSERT_LE(files_done, before.first + 1) << threads;
      ASSERT_GE(bytes_done, before.second) << threads;
      // Never ahead of the files done, nor past the file being read.
      ASSERT_GE(bytes_done, boundary[files_done]) << threads;
      ASSERT_LE(bytes_done, boundary[std::min(files_done + 1, files.size())]) << threads;
      if (bytes_done != boundary[files_done]) ++inside_a_file;
      before = {files_done, bytes_done};
    }
    // The files too large to be deflated ahead are told while they stream.
    EXPECT_GT(inside_a_file, 100u) << threads;
  }
}

TEST_F(MapPackerTest, FirstFailureStopsBothWays) {
  for (int i = 0; i < 40; ++i) File(Numbered("a", 100 + i), std::string(5000, 'a'));
  fs::create_directories(home_ / "folder");
  fs::create_directory_symlink(home_ / "folder", home_ / "b-link");
  fs::create_symlink(home_ / "missing", home_ / "c-broken");
  ASSERT_EQ(::mkfifo((home_ / "d-pipe").c_str(), 0600), 0);
  for (int i = 0; i < 40; ++i) File(Numbered("e", 100 + i), std::string(5000, 'e'));
  std::vector<MapFile> files = Walk();
  ASSERT_EQ(files.size(), 83u);
  const std::string home = home_.string();

  struct Case {
    const char* name;
    size_t failing;  // index of the file that fails
    std::string error;
  };
  const Case cases[] = {
      {"link to a folder", 40,
       "read " + home + "/b-link: is a folder (links to folders are not followed)"},
      {"broken link", 41, "stat " + home + "/c-broken: No such file or directory"},
      {"pipe", 42, "open " + home + "/d-pipe: not a regular file"},
  };
  for (const Case& c : cases) {
    // The failing file, with all that come before it and after it.
    std::vector<MapFile> list(files.begin(), files.begin() + 40);
    list.push_back(files[c.failing]);
    list.insert(list.end(), files.begin() + 43, files.end());
    for (int threads : {1, 2}) {
      SCOPED_TRACE(Numbered(std::string(c.name) + ", threads ", threads));
      const Packed packed = Pack(list, threads);
      ASSERT_TRUE(packed.error.has_value());
      EXPECT_EQ(*packed.error, c.error);
      EXPECT_EQ(packed.announced.size(), 41u);
      EXPECT_EQ(packed.announced.back(), files[c.failing].name);
    }
  }
}

TEST_F(MapPackerTest, AFileChangedAfterTheWalkFailsBothWays) {
  for (int i = 0; i < 40; ++i) File(Numbered("a", 100 + i), std::string(5000, 'a'));
  File("m", std::string(5000, 'm'));
  for (int i = 0; i < 40; ++i) File(Numbered("z", 100 + i), std::string(5000, 'z'));
  std::vector<MapFile> walked = Walk();
  ASSERT_EQ(walked.size(), 81u);
  // The changed file streamed first, and in the middle, where a second
  // thread may have deflated it ahead.
  std::vector<MapFile> changed_first = walked;
  std::rotate(changed_first.begin(), changed_first.begin() + 40, changed_first.begin() + 41);
  const std::string error = "read " + (home_ / "m").string() + ": changed during the push";

  struct Case {
    const char* name;
    size_t size;
    std::string error;
  };
  const Case cases[] = {
      // Far past one read's worth: reading stops one byte past the walked
      // size, which proves the change.
      {"grown", 150000, error + " (walked 5000 bytes, read 5001)"},
      {"shrunk", 4999, error + " (walked 5000 bytes, read 4999)"},
      {"emptied", 0, error + " (walked 5000 bytes, read 0)"},
  };
  for (const Case& c : cases) {
    File("m", std::string(c.size, 'm'));
    for (const auto& [files, announced] :
         {std::pair{&changed_first, size_t{1}}, std::pair{&walked, size_t{41}}}) {
      for (int threads : {1, 2}) {
        SCOPED_TRACE(Numbered(std::string(c.name) + ", announced ", static_cast<long>(announced),
                              Numbered(", threads ", threads)));
        const Packed packed = Pack(*files, threads);
        ASSERT_TRUE(packed.error.has_value());
        EXPECT_EQ(*packed.error, c.error);
        EXPECT_EQ(packed.announced.size(), announced);
        EXPECT_EQ(packed.announced.back(), "m");
      }
    }
  }
}

TEST_F(MapPackerTest, NameTooLongFailsBeforeTheFileIsOpened) {
  File("a", "a");
  File("z", "z");
  std::vector<MapFile> files = Walk();
  // A name no walk of this system produces, and a file that cannot be read:
  // the name fails first.
  files.insert(files.begin() + 1,
               MapFile{(home_ / "missing").string(), std::string(65536, 'n'), 0});
  for (int threads : {1, 2}) {
    const Packed packed = Pack(files, threads);
    ASSERT_TRUE(packed.error.has_value()) << threads;
    EXPECT_EQ(*packed.error, "zip entry name too long: 65536 bytes, at most 65535") << threads;
    EXPECT_EQ(packed.announced.size(), 2u) << threads;
  }
}

}  // namespace
}  // namespace crv::pack
