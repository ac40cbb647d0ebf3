/*
 * Checks OpenOutputFile against real files: which descriptors it accepts, where writes land, and
 * what Restore cuts or refuses to cut. Each test opens its own descriptor on the fixture's
 * temporary file, writes through the returned object, and reads the file back by path to compare
 * it with a snapshot taken earlier.
 */
#include "platform/posix/output_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

namespace crv::platform {
namespace {

class PosixOutputFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkstemp fills in the X's in place, so this must be a writable array; afterwards it holds the
    // real name.
    char pattern[] = "/tmp/crv-out-XXXXXX";
    const int fd = mkstemp(pattern);
    ASSERT_GE(fd, 0);
    // Only the name is kept, since each case opens the file again with flags of its own.
    close(fd);
    path_ = pattern;
  }
  void TearDown() override { unlink(path_.c_str()); }

  // Replaces the whole content; the temporary stream is closed at the end of the statement, so the
  // bytes are in the file before a test opens it.
  void Put(const std::string& bytes) { std::ofstream(path_, std::ios::binary) << bytes; }
  // Reads through a separate stream, which leaves the position of the descriptor under test alone.
  std::string Held() const {
    std::ifstream in(path_, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  std::string path_;
};

// As a shell opens it for "> file", ">> file" and "1<> file", with the
// position where the shell leaves it.
TEST_F(PosixOutputFileTest, WrittenAtItsEndAndCutBackToWhatItHeld) {
  struct Case {
    const char* name;
    int flags;
    off_t seek;  // -1: to its end
    bool taken;
  };
  const Case cases[] = {
      {"truncated", O_WRONLY | O_TRUNC, 0, true},
      {"appended", O_WRONLY | O_APPEND, 0, true},
      {"read and written, at its end", O_RDWR, -1, true},
      {"read and written, in the middle", O_RDWR, 3, false},
      {"read only", O_RDONLY, -1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Put("before\n");
    const int fd = open(path_.c_str(), c.flags);
    ASSERT_GE(fd, 0);
    lseek(fd, c.seek < 0 ? 0 : c.seek, c.seek < 0 ? SEEK_END : SEEK_SET);
    // Taken after open, because O_TRUNC has emptied the file by then: "" for the truncated case,
    // "before\n" for the others.
    const std::string held = Held();
    auto file = OpenOutputFile(fd);
    // The appended case is taken although its position is 0 of 7 bytes, as O_APPEND sends each
    // write to the end. Position 3 without that flag is refused.
    ASSERT_EQ(file != nullptr, c.taken);
    if (file) {
      ASSERT_TRUE(file->Write("part of"));
      ASSERT_TRUE(file->Write(" a file"));
      EXPECT_EQ(Held(), held + "part of a file");
      ASSERT_TRUE(file->Restore());
      EXPECT_EQ(Held(), held);
      // Written again after the cut, right where the first try began.
      ASSERT_TRUE(file->Write("whole"));
      EXPECT_EQ(Held(), held + "whole");
    }
    close(fd);
  }
}

// Bytes that another writer added, or a cut made by another, are left as
// they are: the cut is refused, saying why.
TEST_F(PosixOutputFileTest, WhatOthersDidIsNeverCutAway) {
  struct Case {
    const char* name;
    const char* written;  // here, before the other writer
    // A plain function pointer, so the lambdas below capture nothing and get the path as an
    // argument.
    void (*other)(const std::string& path);
    const char* error;  // none: the cut is done
  };
  const Case cases[] = {
      {"another writer appended", "part of",
       [](const std::string& path) {
         std::ofstream(path, std::ios::binary | std::ios::app) << "theirs\n";
       },
       "standard output holds 21 bytes, not the 14 this run left in it; nothing was cut"},
      {"cut by another", "part of",
       [](const std::string& path) { ASSERT_EQ(truncate(path.c_str(), 3), 0); },
       "standard output holds 3 bytes, not the 14 this run left in it; nothing was cut"},
      {"appended to before anything was written here", "",
       [](const std::string& path) {
         std::ofstream(path, std::ios::binary | std::ios::app) << "theirs\n";
       },
       nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Put("before\n");
    const int fd = open(path_.c_str(), O_WRONLY | O_APPEND);
    ASSERT_GE(fd, 0);
    auto file = OpenOutputFile(fd);
    ASSERT_NE(file, nullptr);
    ASSERT_TRUE(file->Write(c.written));
    c.other(path_);
    // Taken after the other writer's change, so the last check proves that Restore altered
    // nothing, whether it succeeded or failed.
    const std::string held = Held();
    auto restored = file->Restore();
    EXPECT_EQ(restored.has_value(), c.error == nullptr);
    if (!restored) {
      EXPECT_EQ(restored.error().message, c.error);
    }
    EXPECT_EQ(Held(), held);
    file.reset();
    close(fd);
  }
}

TEST_F(PosixOutputFileTest, OnlyARegularFileIsTaken) {
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  EXPECT_EQ(OpenOutputFile(ends[1]), nullptr);
  close(ends[0]);
  close(ends[1]);
  // Can be opened for writing like a file, but is a character device.
  const int null = open("/dev/null", O_WRONLY);
  ASSERT_GE(null, 0);
  EXPECT_EQ(OpenOutputFile(null), nullptr);
  close(null);
  EXPECT_EQ(OpenOutputFile(-1), nullptr);
}

}  // namespace
}  // namespace crv::platform
