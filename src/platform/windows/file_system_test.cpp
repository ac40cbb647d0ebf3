/*
 * Runs the platform's file and environment calls against the real Windows system and checks what
 * they leave behind. Fixture tests build UTF-8 paths below root_, act on them through files_ or
 * RealSystem(), then compare contents, listings and error texts. SetUp makes that folder afresh
 * and TearDown removes it with everything inside, so a test may leave files behind but must
 * release its handles and locks first. The environment test stands outside the fixture and changes
 * the variables of the test process itself.
 */
#include "platform/file_system.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "platform/path.h"
#include "platform/system.h"
#include "platform/windows/wide.h"

namespace crv::platform {
namespace {

namespace fs = std::filesystem;

fs::path PathOf(const std::string& utf8) { return fs::path(Widen(utf8)); }

// Reads through the standard library instead of files_, so a mistake in the tested read path
// cannot hide one in the write path. Binary mode keeps a stray CR visible. A file that cannot be
// opened reads as an empty string.
std::string ReadBytes(const std::string& path) {
  std::ifstream in(PathOf(path), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A fresh folder under the system's temporary folder, with a name outside
// ASCII so that every call must pass it on as UTF-16.
class WindowsFsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    wchar_t temp[MAX_PATH + 1];
    ASSERT_NE(GetTempPathW(MAX_PATH + 1, temp), 0u);
    // The process id keeps test programs that run at the same time apart. Tests within one process
    // share the name, so they cannot run side by side.
    root_ = JoinPath(
        {Narrow(temp), "crv-fs-\xC3\xA9\xE5\x9C\xB0-" + std::to_string(GetCurrentProcessId())});
    // Ids are used again, so a crashed run may have left this very folder; its files would upset
    // the exact listings compared below.
    fs::remove_all(PathOf(root_));
    ASSERT_TRUE(files_.MakeFolders(root_, 0755));
  }
  void TearDown() override { fs::remove_all(PathOf(root_)); }

  std::string root_;
  FileSystem& files_ = RealFileSystem();
};

TEST_F(WindowsFsTest, UnicodeNamesRoundTrip) {
  const std::string folder = JoinPath({root_, "carte \xE5\x9C\xB0\xE5\x9B\xB3", "sub"});
  ASSERT_TRUE(files_.MakeFolders(folder, 0755));
  EXPECT_EQ(*files_.Stat(folder), EntryKind::kFolder);

  // The last character lies outside the basic plane: four bytes in UTF-8, but a surrogate pair
  // (D83D DDFA) in UTF-16. A conversion that handles single units only would fail here.
  const std::string file = JoinPath({folder, "m\xC3\xA9moire \xF0\x9F\x97\xBA.mm"});
  ASSERT_TRUE(files_.ReplaceFile(file, "line\nnext\n", 0644));
  EXPECT_EQ(ReadBytes(file), "line\nnext\n");  // no CR added
  auto read = files_.ReadRegularFile(file, 1000);
  ASSERT_TRUE(read) << read.error().message;
  EXPECT_EQ(*read, "line\nnext\n");
  EXPECT_EQ(*files_.Stat(file), EntryKind::kFile);
  EXPECT_EQ(files_.LstatInfo(file)->kind, EntryKind::kFile);

  auto names = files_.ListFolder(folder);
  ASSERT_TRUE(names) << names.error().message;
  EXPECT_EQ(*names, std::vector<std::string>{"m\xC3\xA9moire \xF0\x9F\x97\xBA.mm"});

  auto opened = files_.OpenForReading(file);
  ASSERT_TRUE(opened);
  char buffer[4];
  EXPECT_EQ(*(*opened)->Read(buffer, sizeof buffer), 4u);
  EXPECT_EQ(std::string(buffer, 4), "line");
}

// Writing "{}" over 5000 bytes in place, without a cut, would leave 4998 old ones. The listing
// also proves that no temporary file outlives a successful save.
TEST_F(WindowsFsTest, ReplaceLeavesNoTraceOfLongerContent) {
  const std::string file = JoinPath({root_, "authorization.js"});
  ASSERT_TRUE(files_.ReplaceFile(file, std::string(5000, 'x'), 0644));
  ASSERT_TRUE(files_.ReplaceFile(file, "{}", 0644));
  EXPECT_EQ(ReadBytes(file), "{}");
  EXPECT_EQ(*files_.ListFolder(root_), std::vector<std::string>{"authorization.js"});
}

TEST_F(WindowsFsTest, FailedRenameKeepsWhatWasThereAndRemovesTemporary) {
  // A folder in the file's place: the temporary file is written whole, and
  // the rename over the folder fails.
  const std::string file = JoinPath({root_, "config.js"});
  ASSERT_TRUE(files_.MakeFolders(file, 0755));
  ASSERT_TRUE(files_.ReplaceFile(JoinPath({file, "inside"}), "old", 0644));
  auto replaced = files_.ReplaceFile(file, "new", 0644);
  ASSERT_FALSE(replaced);
  // The message must name the file the caller asked for, not the temporary file that was being
  // renamed.
  EXPECT_THAT(replaced.error().message, ::testing::StartsWith("rename " + file + ": "))
      << replaced.error().message;
  EXPECT_EQ(ReadBytes(JoinPath({file, "inside"})), "old");
  EXPECT_EQ(*files_.ListFolder(root_), std::vector<std::string>{"config.js"});
}

TEST_F(WindowsFsTest, AppendCreatesThenAppends) {
  const std::string file = JoinPath({root_, "debug \xE5\x9C\xB0.log"});
  ASSERT_TRUE(RealSystem().AppendToFile(file, "one\n", 0644));
  ASSERT_TRUE(RealSystem().AppendToFile(file, "two\n", 0644));
  EXPECT_EQ(ReadBytes(file), "one\ntwo\n");
  // Only the file is created on demand. Its missing folder is an error.
  auto failed = RealSystem().AppendToFile(JoinPath({root_, "nope", "x.log"}), "x", 0644);
  ASSERT_FALSE(failed);
  EXPECT_THAT(failed.error().message,
              ::testing::StartsWith("open " + JoinPath({root_, "nope", "x.log"}) + ": "));
}

TEST_F(WindowsFsTest, MissingEntriesAndErrors) {
  const std::string missing = JoinPath({root_, "nope", "config.js"});
  // Stat reports a missing entry as a value, while LstatInfo just below reports it as an error.
  EXPECT_EQ(*files_.Stat(missing), EntryKind::kMissing);
  auto lstat = files_.LstatInfo(missing);
  ASSERT_FALSE(lstat);
  EXPECT_THAT(lstat.error().message, ::testing::StartsWith("lstat " + missing + ": "));

  auto read = files_.OpenForReading(missing);
  ASSERT_FALSE(read);
  const std::string prefix = "open " + missing + ": ";
  EXPECT_EQ(read.error().message.substr(0, prefix.size()), prefix);
  // The system's own text follows the prefix. It depends on the language of Windows, so only its
  // presence is checked.
  EXPECT_GT(read.error().message.size(), prefix.size());

  auto listed = files_.ListFolder(JoinPath({root_, "nope"}));
  ASSERT_FALSE(listed);
  EXPECT_THAT(listed.error().message,
              ::testing::StartsWith("open " + JoinPath({root_, "nope"}) + ": "));

  EXPECT_TRUE(files_.ListFolder(root_)->empty());
  EXPECT_FALSE(files_.OpenForReading(root_));  // a folder is no file
}

TEST_F(WindowsFsTest, MakeFoldersOverAFile) {
  const std::string file = JoinPath({root_, "a"});
  ASSERT_TRUE(files_.ReplaceFile(file, "x", 0644));
  auto made = files_.MakeFolders(JoinPath({file, "b"}), 0755);
  ASSERT_FALSE(made);
  // The error names `a`, not `a\b`: MakeFolders works on the parent first and meets the file
  // there.
  EXPECT_EQ(made.error().message, "mkdir " + file + ": not a directory");
  // Forward slashes name the same folders.
  ASSERT_TRUE(files_.MakeFolders(root_ + "/c/d", 0755));
  EXPECT_EQ(*files_.Stat(JoinPath({root_, "c", "d"})), EntryKind::kFolder);
}

TEST_F(WindowsFsTest, ReadRegularFileBoundsAndRefusesDevices) {
  const std::string file = JoinPath({root_, "config.js"});
  ASSERT_TRUE(files_.ReplaceFile(file, std::string(1000, 'x'), 0644));
  // The limit is inclusive: 1000 bytes pass a limit of 1000, and a limit of 999 gives an error,
  // not a shortened text.
  EXPECT_EQ(files_.ReadRegularFile(file, 1000)->size(), 1000u);
  auto over = files_.ReadRegularFile(file, 999);
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error().message, "read " + file + ": larger than 999 bytes");
  EXPECT_FALSE(files_.ReadRegularFile(root_, 1000));  // a folder is no file
  auto device = files_.ReadRegularFile("NUL", 1000);
  ASSERT_FALSE(device);
  EXPECT_EQ(device.error().message, "open NUL: not a regular file");
}

TEST_F(WindowsFsTest, LockIsExclusiveUntilReleased) {
  const std::string path = JoinPath({root_, "config.js.lock"});
  auto first = files_.LockFile(path, 0644);
  ASSERT_TRUE(first) << first.error().message;
  std::atomic<bool> second_held = false;
  // Windows ties such a lock to the handle, so a second handle in the same process has to wait as
  // another process would.
  std::thread other([&] {
    auto second = files_.LockFile(path, 0644);
    ASSERT_TRUE(second) << second.error().message;
    second_held = true;
  });
  // Gives the other thread time to reach the lock. If it starts later than that, the check below
  // still passes, so a slow machine causes no false failure.
  Sleep(100);
  // This must not be an ASSERT: returning before join() would destroy a running std::thread and
  // end the program.
  EXPECT_FALSE(second_held);
  first->reset();
  other.join();
  EXPECT_TRUE(second_held);
}

TEST_F(WindowsFsTest, ReplaceRemovesTemporariesOfDeadSavesOnly) {
  // A process that has ended: its id is free until the system hands it out again.
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  // CreateProcessW may write into its command line, so this has to be an array and not a literal.
  wchar_t command[] = L"cmd.exe /c exit";
  ASSERT_TRUE(CreateProcessW(nullptr, command, nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr,
                             nullptr, &startup, &process));
  WaitForSingleObject(process.hProcess, INFINITE);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  const std::string dead = std::to_string(process.dwProcessId);
  const std::string own = std::to_string(GetCurrentProcessId());

  const std::string file = JoinPath({root_, "config.js"});
  ASSERT_TRUE(files_.ReplaceFile(file, "old", 0644));
  // Made with AppendToFile because ReplaceFile would itself sweep the folder. The file with our
  // own id must survive, as it could belong to a save still running in this process.
  for (const std::string& name : {"config.js.tmp" + dead + "-1", "config.js.tmp" + own + "-2"}) {
    ASSERT_TRUE(RealSystem().AppendToFile(JoinPath({root_, name}), "{", 0644));
  }
  ASSERT_TRUE(files_.ReplaceFile(file, "new", 0644));
  auto names = *files_.ListFolder(root_);
  // The order of a folder listing is not promised.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"config.js", "config.js.tmp" + own + "-2"}));
}

TEST(WindowsEnv, VariablesAndHome) {
  ASSERT_TRUE(SetEnvironmentVariableW(L"CRV_TEST_VALUE", L"\u00E9\u5730"));
  EXPECT_EQ(RealSystem().GetEnv("CRV_TEST_VALUE"), "\xC3\xA9\xE5\x9C\xB0");
  // An empty string sets an empty value, whereas nullptr below removes the variable. GetEnv keeps
  // the two apart; GetNonEmptyEnv treats an empty value as none.
  ASSERT_TRUE(SetEnvironmentVariableW(L"CRV_TEST_VALUE", L""));
  EXPECT_EQ(RealSystem().GetEnv("CRV_TEST_VALUE"), "");
  EXPECT_EQ(RealSystem().GetNonEmptyEnv("CRV_TEST_VALUE"), std::nullopt);
  ASSERT_TRUE(SetEnvironmentVariableW(L"CRV_TEST_VALUE", nullptr));
  EXPECT_EQ(RealSystem().GetEnv("CRV_TEST_VALUE"), std::nullopt);

  // Longer than MAX_PATH, so a fixed buffer of that size would not hold it.
  const std::wstring long_value(1000, L'x');
  ASSERT_TRUE(SetEnvironmentVariableW(L"CRV_TEST_VALUE", long_value.c_str()));
  EXPECT_EQ(RealSystem().GetEnv("CRV_TEST_VALUE"), std::string(1000, 'x'));
  SetEnvironmentVariableW(L"CRV_TEST_VALUE", nullptr);

  auto cwd = RealSystem().CurrentFolder();
  ASSERT_TRUE(cwd) << cwd.error().message;
  // Two characters are a drive such as `C:`, so this expects the tests to run from a drive and not
  // from a network share.
  EXPECT_EQ(VolumeNameLength(*cwd), 2u) << *cwd;
}

}  // namespace
}  // namespace crv::platform
