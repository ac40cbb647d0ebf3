/*
 * Tries the real POSIX file system on what a table shared with the in-memory one does not show:
 * pipes, devices and links, waiting for a lock, and the temporary files of a replacement. Each
 * test works in a fresh folder under /tmp that is removed afterwards. Entries are set up with the
 * standard library or system calls, and the outcome is checked through returned messages and the
 * names left in the folder.
 */
#include "platform/file_system.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace crv::platform {
namespace {

namespace fs = std::filesystem;

class PosixFsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/crv-fs-XXXXXX";
    // Fills in the X's of the array in place, so the root is taken from it afterwards.
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root_ = pattern;
  }
  void TearDown() override { fs::remove_all(root_); }

  // Writes behind the back of the code under test and returns the full path. The stream is a
  // temporary, so the file is flushed and closed before the return.
  std::string Write(const std::string& name, const std::string& bytes) {
    const std::string path = (root_ / name).string();
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }

  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(root_))
      names.push_back(entry.path().filename());
    // Directory iteration has no set order, so tests compare sorted names.
    std::sort(names.begin(), names.end());
    return names;
  }

  fs::path root_;
  FileSystem& files_ = RealFileSystem();
};

TEST_F(PosixFsTest, ReadRegularFileTakesRegularFilesUpToTheLimit) {
  // Large enough that a reader may need several reads, so the limit has to hold over their sum.
  const std::string exact = Write("exact", std::string(100000, 'x'));
  const std::string linked = (root_ / "linked").string();
  fs::create_symlink(exact, linked);
  struct Case {
    const char* name;
    std::string path;
    size_t limit;
    std::string error;  // empty: read whole
  } cases[] = {
      {"at the limit", exact, 100000, ""},
      {"through a link to a file", linked, 100000, ""},
      {"one byte over", exact, 99999, "read " + exact + ": larger than 99999 bytes"},
      {"far over", exact, 10, "read " + exact + ": larger than 10 bytes"},
      {"empty limit, empty file", Write("empty", ""), 0, ""},
      {"missing", (root_ / "none").string(), 10,
       "open " + (root_ / "none").string() + ": No such file or directory"},
  };
  for (const Case& c : cases) {
    auto read = files_.ReadRegularFile(c.path, c.limit);
    if (c.error.empty()) {
      ASSERT_TRUE(read) << c.name << ": " << read.error().message;
      // file_size follows links, so the linked case compares with the target's size.
      EXPECT_EQ(read->size(), fs::file_size(c.path)) << c.name;
    } else {
      ASSERT_FALSE(read) << c.name;
      EXPECT_EQ(read.error().message, c.error) << c.name;
    }
  }
}

// Each of these would block or never end if it were read as a file.
TEST_F(PosixFsTest, ReadRegularFileRefusesWhatIsNotARegularFile) {
  const std::string pipe = (root_ / "pipe").string();
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  const std::string to_pipe = (root_ / "to-pipe").string();
  fs::create_symlink(pipe, to_pipe);
  const std::string to_device = (root_ / "to-zero").string();
  fs::create_symlink("/dev/zero", to_device);
  for (const std::string& path : {pipe, to_pipe, to_device, root_.string()}) {
    // The limit of 1 GiB is far above what the test needs, so a refusal comes from the type and
    // not from the size.
    auto read = files_.ReadRegularFile(path, size_t{1} << 30);
    ASSERT_FALSE(read) << path;
    EXPECT_EQ(read.error().message, "open " + path + ": not a regular file");
  }
}

TEST_F(PosixFsTest, LockIsExclusiveUntilReleased) {
  const std::string path = (root_ / "config.js.lock").string();
  auto first = files_.LockFile(path, 0644);
  ASSERT_TRUE(first) << first.error().message;

  std::atomic<bool> second_held = false;
  std::thread other([&] {
    // Opens the file a second time. flock ties a lock to the open file, so two opens exclude each
    // other even within one process.
    auto second = files_.LockFile(path, 0644);
    ASSERT_TRUE(second) << second.error().message;
    second_held = true;
  });
  // Gives the other thread time to reach the lock and, if locking failed to exclude, to set the
  // flag.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_FALSE(second_held);  // still waiting for the first holder
  // Destroys the lock object, which closes its descriptor and lets the waiting thread go on.
  first->reset();
  other.join();
  EXPECT_TRUE(second_held);
  EXPECT_TRUE(fs::is_regular_file(path));  // the lock file stays
}

TEST_F(PosixFsTest, LockFileRefusesAPipe) {
  const std::string path = (root_ / "config.js.lock").string();
  ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
  auto lock = files_.LockFile(path, 0644);
  ASSERT_FALSE(lock);
  EXPECT_EQ(lock.error().message, "open " + path + ": not a regular file");
}

TEST_F(PosixFsTest, ReplaceRemovesTemporariesOfDeadSavesOnly) {
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  // _exit skips the exit handlers and stream flushing inherited from the parent.
  if (child == 0) _exit(0);
  // The child must be waited for: until then it is a zombie whose process id still exists, and its
  // temporary would not count as stale.
  ASSERT_EQ(waitpid(child, nullptr, 0), child);
  const std::string dead = std::to_string(child);
  const std::string own = std::to_string(getpid());

  const std::string path = Write("config.js", "old");
  Write("config.js.tmp" + dead + "-1", "{");
  Write("config.js.tmp" + own + "-2", "{");          // this process's own save in progress
  Write("config.js.tmp1-3", "{");                    // a live process (init)
  Write("authorization.js.tmp" + dead + "-4", "{");  // another file's
  ASSERT_TRUE(files_.ReplaceFile(path, "new", 0644));
  std::vector<std::string> kept{"authorization.js.tmp" + dead + "-4", "config.js",
                                "config.js.tmp" + own + "-2", "config.js.tmp1-3"};
  std::sort(kept.begin(), kept.end());
  EXPECT_EQ(Names(), kept);
}

TEST_F(PosixFsTest, FailedRenameKeepsWhatWasThereAndRemovesTemporary) {
  // A folder in the file's place: the temporary file is written whole, and
  // the rename over the folder fails.
  const std::string path = (root_ / "config.js").string();
  fs::create_directory(path);
  // Content that must survive the failed replacement.
  Write("config.js/inside", "old");
  auto replaced = files_.ReplaceFile(path, "new", 0644);
  ASSERT_FALSE(replaced);
  EXPECT_EQ(replaced.error().message, "rename " + path + ": Is a directory");
  EXPECT_EQ(fs::file_size(root_ / "config.js" / "inside"), 3u);
  // Only the folder is left, so the temporary file beside it was removed.
  EXPECT_EQ(Names(), std::vector<std::string>{"config.js"});
}

}  // namespace
}  // namespace crv::platform
