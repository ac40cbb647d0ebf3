/*
 * Runs OpenOutputFile against real files in the temporary folder and a real pipe, since what it
 * accepts depends on the type, size and position the system reports for a handle. Each file case
 * starts afresh from the 7 bytes "before\n", writes through the returned object, asks for the cut
 * and reads the bytes back through the same handle. That object keeps its state in one record for
 * the whole process, so the cases use one at a time. The handle stays the test's own to close.
 */
#include "platform/windows/output_file.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/windows/wide.h"

namespace crv::platform {
namespace {

// A unique number of 0 makes GetTempFileNameW create the file, empty, which reserves the name;
// each test deletes it at its end.
std::wstring TempFileName() {
  wchar_t folder[MAX_PATH];
  wchar_t name[MAX_PATH];
  GetTempPathW(MAX_PATH, folder);
  GetTempFileNameW(folder, L"crv", 0, name);
  return name;
}

// Reads through the given handle because the first test opens its file unshared, so a second open
// would fail. The position is put back afterwards, as the next write goes where the handle stands.
// Reads at most 4096 bytes.
std::string Held(HANDLE file) {
  LARGE_INTEGER zero{};
  LARGE_INTEGER was{};
  SetFilePointerEx(file, zero, &was, FILE_CURRENT);
  SetFilePointerEx(file, zero, nullptr, FILE_BEGIN);
  std::string bytes(4096, '\0');
  DWORD got = 0;
  ReadFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &got, nullptr);
  bytes.resize(got);
  SetFilePointerEx(file, was, nullptr, FILE_BEGIN);
  return bytes;
}

// As cmd.exe opens it for "> file" and ">> file", and a file written in
// the middle.
TEST(WindowsOutputFileTest, WrittenAtItsEndAndCutBackToWhatItHeld) {
  struct Case {
    const char* name;
    bool to_end;
    bool taken;
  };
  const Case cases[] = {
      {"at its end", true, true},
      {"in the middle", false, false},
  };
  const std::wstring path = TempFileName();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    WriteFile(file, "before\n", 7, &written, nullptr);
    LARGE_INTEGER at{};
    // 7 is the file's size, so the handle is taken; 3 differs from it, so it is refused.
    at.QuadPart = c.to_end ? 7 : 3;
    SetFilePointerEx(file, at, nullptr, FILE_BEGIN);
    auto output = OpenOutputFile(file);
    ASSERT_EQ(output != nullptr, c.taken);
    if (output) {
      ASSERT_TRUE(output->Write("part of"));
      ASSERT_TRUE(output->Write(" a file"));
      EXPECT_EQ(Held(file), "before\npart of a file");
      ASSERT_TRUE(output->Restore());
      EXPECT_EQ(Held(file), "before\n");
      // The cut also moved the handle back to 7, so this write follows "before\n" directly.
      ASSERT_TRUE(output->Write("whole"));
      EXPECT_EQ(Held(file), "before\nwhole");
    }
    CloseHandle(file);
  }
  DeleteFileW(path.c_str());
}

// Bytes that another writer added, or a cut made by another, are left as
// they are: the cut is refused, saying why.
TEST(WindowsOutputFileTest, WhatOthersDidIsNeverCutAway) {
  struct Case {
    const char* name;
    const char* written;     // here, before the other writer
    LONGLONG other_at;       // where the other writer ends the file
    const char* other_adds;  // and what it writes there
    const char* error;       // none: the cut is done
  };
  // "before\n" and "part of" make 14 bytes; "theirs\n" after them makes 21. In the last case
  // nothing was written through the output, so Restore succeeds without looking at the size and
  // the other writer's bytes stay.
  const Case cases[] = {
      {"another writer appended", "part of", 14, "theirs\n",
       "standard output holds 21 bytes, not the 14 this run left in it; nothing was cut"},
      {"cut by another", "part of", 3, "",
       "standard output holds 3 bytes, not the 14 this run left in it; nothing was cut"},
      {"appended to before anything was written here", "", 7, "theirs\n", nullptr},
  };
  const std::wstring path = TempFileName();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    constexpr DWORD kShared = FILE_SHARE_READ | FILE_SHARE_WRITE;
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, kShared, nullptr,
                              CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    WriteFile(file, "before\n", 7, &written, nullptr);
    auto output = OpenOutputFile(file);
    ASSERT_NE(output, nullptr);
    ASSERT_TRUE(output->Write(c.written));
    HANDLE other = CreateFileW(path.c_str(), GENERIC_WRITE, kShared, nullptr, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(other, INVALID_HANDLE_VALUE);
    LARGE_INTEGER at{};
    at.QuadPart = c.other_at;
    SetFilePointerEx(other, at, nullptr, FILE_BEGIN);
    // Cuts only in the second case, from 14 bytes to 3; in the others the file already ends here.
    SetEndOfFile(other);
    WriteFile(other, c.other_adds, static_cast<DWORD>(strlen(c.other_adds)), &written, nullptr);
    CloseHandle(other);
    const std::string held = Held(file);
    auto restored = output->Restore();
    EXPECT_EQ(restored.has_value(), c.error == nullptr);
    if (!restored) {
      EXPECT_EQ(restored.error().message, c.error);
    }
    EXPECT_EQ(Held(file), held);
    output.reset();
    CloseHandle(file);
  }
  DeleteFileW(path.c_str());
}

// The pipe is refused by its file type, before its size or position is asked for.
TEST(WindowsOutputFileTest, OnlyADiskFileIsTaken) {
  HANDLE read_end = nullptr;
  HANDLE write_end = nullptr;
  ASSERT_TRUE(CreatePipe(&read_end, &write_end, nullptr, 0));
  EXPECT_EQ(OpenOutputFile(write_end), nullptr);
  CloseHandle(read_end);
  CloseHandle(write_end);
  EXPECT_EQ(OpenOutputFile(INVALID_HANDLE_VALUE), nullptr);
}

}  // namespace
}  // namespace crv::platform
