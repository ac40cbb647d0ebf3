// One table of file-system behaviours run against the in-memory file system
// and against this side's real one in a temporary folder, so that the
// fake's answers and error texts stay those of the real calls. The fake
// speaks this side's texts on every platform (the tests of the commands
// expect them), so the table runs here.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/file_system.h"
#include "platform/testing/memory_file_system.h"

namespace crv::platform {
namespace {

// Each outcome as a short text: "ok", a value, or the error's message. A
// case that makes several calls shows them in the order it makes them.
std::string Show(const Result<void>& done) { return done ? "ok" : done.error().message; }

std::string Show(const Result<EntryKind>& kind) {
  if (!kind) return kind.error().message;
  switch (*kind) {
    case EntryKind::kMissing:
      return "missing";
    case EntryKind::kFile:
      return "file";
    case EntryKind::kFolder:
      return "folder";
    case EntryKind::kSymlink:
      return "link";
    case EntryKind::kOther:
      return "other";
  }
  // Reached when the value matches no enumerator. The switch has no default, so a compiler can
  // warn when an enumerator is added and not handled.
  return "?";
}

// The size of a folder means nothing, so only a file's is shown.
std::string Show(const Result<FileInfo>& info) {
  if (!info) return info.error().message;
  // Wrapped in a Result to reuse the overload above, so that Stat and StatInfo cases name a kind
  // with the same word.
  const std::string kind = Show(Result<EntryKind>(info->kind));
  // For file.txt, which holds "abc", this gives "file 3"; for a folder just "folder".
  return info->kind == EntryKind::kFile ? kind + " " + std::to_string(info->size) : kind;
}

// The quotes tell contents from an error message and keep an empty file visible as a pair of
// quotes.
std::string Show(const Result<std::string>& bytes) {
  return bytes ? "\"" + *bytes + "\"" : bytes.error().message;
}

// The order of a listing is the system's own, so names are shown sorted.
std::string Show(Result<std::vector<std::string>> names) {
  if (!names) return names.error().message;
  std::sort(names->begin(), names->end());
  std::string shown = "[";
  // The text starts as "[", of length 1, so the first name gets no space before it: inner.txt and
  // sub give "[inner.txt sub]", and no names give "[]".
  for (const std::string& name : *names) shown += (shown.size() > 1 ? " " : "") + name;
  return shown + "]";
}

// Reads a file to its end through OpenForReading and shows its contents like the overload for
// bytes. An error in the middle replaces whatever was read before it.
std::string Stream(FileSystem& files, const std::string& path) {
  auto file = files.OpenForReading(path);
  if (!file) return file.error().message;
  std::string bytes;
  // Smaller than the three bytes of file.txt, so that one read cannot return the whole file and
  // the reader has to keep its position between calls.
  char buffer[2];
  for (;;) {
    auto read = (*file)->Read(buffer, sizeof buffer);
    if (!read) return read.error().message;
    // A read of zero bytes is the end of the file, not a failure.
    if (*read == 0) return "\"" + bytes + "\"";
    bytes.append(buffer, *read);
  }
}

// Every case starts from these entries under the root, made through the
// file system under test itself.
void MakeEntries(FileSystem& files, const std::string& root) {
  // Makes "folder" on the way to "sub". The ASSERT macros return without a value on failure, so
  // this helper has to return void.
  ASSERT_TRUE(files.MakeFolders(root + "/folder/sub", 0755));
  ASSERT_TRUE(files.MakeFolders(root + "/empty", 0755));
  // The length matters: the cases for the size and for the limits of 3 and 2 bytes count on
  // exactly three bytes here.
  ASSERT_TRUE(files.ReplaceFile(root + "/file.txt", "abc", 0644));
  ASSERT_TRUE(files.ReplaceFile(root + "/folder/inner.txt", "x", 0644));
}

using Act = std::function<std::string(FileSystem& files, const std::string& root)>;

// One row of the table: act makes its calls on the given file system below root and returns what
// they showed, which must equal outcome once the root's path is replaced.
struct Case {
  const char* name;
  Act act;
  std::string outcome;  // "<root>" stands for the root folder
};

// The rows do not depend on one another, since the entries are made anew for each; a row may
// change or replace them freely. In the error texts, reasons with a capital letter, such as "Not a
// directory", are the system's own, while "not a directory" and "not a regular file" are worded by
// the file system code.
const Case kCases[] = {
    {"stat a file",
     [](FileSystem& f, const std::string& r) { return Show(f.Stat(r + "/file.txt")); }, "file"},
    {"stat a folder",
     [](FileSystem& f, const std::string& r) { return Show(f.Stat(r + "/folder")); }, "folder"},
    {"stat a missing entry",
     [](FileSystem& f, const std::string& r) { return Show(f.Stat(r + "/none")); }, "missing"},
    {"stat below a file",
     [](FileSystem& f, const std::string& r) { return Show(f.Stat(r + "/file.txt/x")); },
     "missing"},

    {"info of a file",
     [](FileSystem& f, const std::string& r) { return Show(f.StatInfo(r + "/file.txt")); },
     "file 3"},
    {"info of a folder",
     [](FileSystem& f, const std::string& r) { return Show(f.StatInfo(r + "/folder")); }, "folder"},
    {"info of a missing entry",
     [](FileSystem& f, const std::string& r) { return Show(f.StatInfo(r + "/none")); },
     "stat <root>/none: No such file or directory"},
    {"info below a file",
     [](FileSystem& f, const std::string& r) { return Show(f.StatInfo(r + "/file.txt/x")); },
     "stat <root>/file.txt/x: Not a directory"},
    {"info of a missing entry, links not followed",
     [](FileSystem& f, const std::string& r) { return Show(f.LstatInfo(r + "/none/x")); },
     "lstat <root>/none/x: No such file or directory"},
    {"info below a file, links not followed",
     [](FileSystem& f, const std::string& r) { return Show(f.LstatInfo(r + "/file.txt/x")); },
     "lstat <root>/file.txt/x: Not a directory"},

    {"list a folder",
     [](FileSystem& f, const std::string& r) { return Show(f.ListFolder(r + "/folder")); },
     "[inner.txt sub]"},
    {"list an empty folder",
     [](FileSystem& f, const std::string& r) { return Show(f.ListFolder(r + "/empty")); }, "[]"},
    {"list a missing folder",
     [](FileSystem& f, const std::string& r) { return Show(f.ListFolder(r + "/none")); },
     "open <root>/none: No such file or directory"},
    {"list a file",
     [](FileSystem& f, const std::string& r) { return Show(f.ListFolder(r + "/file.txt")); },
     "open <root>/file.txt: Not a directory"},
    {"list below a file",
     [](FileSystem& f, const std::string& r) { return Show(f.ListFolder(r + "/file.txt/x")); },
     "open <root>/file.txt/x: Not a directory"},

    {"make new folders",
     [](FileSystem& f, const std::string& r) {
       // Kept in a variable because the operands of + may be evaluated in either order, and the
       // folders must be made before Stat looks for them. The cases below that store a first
       // result do so for the same reason.
       const std::string made = Show(f.MakeFolders(r + "/new/a/b", 0755));
       return made + " " + Show(f.Stat(r + "/new/a/b"));
     },
     "ok folder"},
    {"make a folder that is there",
     [](FileSystem& f, const std::string& r) { return Show(f.MakeFolders(r + "/folder", 0755)); },
     "ok"},
    {"make a folder where a file is",
     [](FileSystem& f, const std::string& r) { return Show(f.MakeFolders(r + "/file.txt", 0755)); },
     "mkdir <root>/file.txt: not a directory"},
    {"make folders below a file",
     [](FileSystem& f, const std::string& r) {
       // The error names file.txt and not the path asked for: a path below a file counts as
       // missing, so the real MakeFolders climbs from file.txt/a/b to file.txt/a and then to
       // file.txt, where it finds a file and stops.
       return Show(f.MakeFolders(r + "/file.txt/a/b", 0755));
     },
     "mkdir <root>/file.txt: not a directory"},

    {"read a file",
     [](FileSystem& f, const std::string& r) {
       return Show(f.ReadRegularFile(r + "/file.txt", 100));
     },
     "\"abc\""},
    {"read a file as long as the limit",
     [](FileSystem& f, const std::string& r) {
       // The limit is inclusive: three bytes are allowed and three are there.
       return Show(f.ReadRegularFile(r + "/file.txt", 3));
     },
     "\"abc\""},
    {"read a file over the limit",
     [](FileSystem& f, const std::string& r) {
       // Going over the limit is an error; the caller does not get the first two bytes.
       return Show(f.ReadRegularFile(r + "/file.txt", 2));
     },
     "read <root>/file.txt: larger than 2 bytes"},
    {"read a missing file",
     [](FileSystem& f, const std::string& r) { return Show(f.ReadRegularFile(r + "/none", 100)); },
     "open <root>/none: No such file or directory"},
    {"read a folder",
     [](FileSystem& f, const std::string& r) {
       // The real call can open a folder for reading, so the refusal comes from the check of its
       // type afterwards, in the code's own words.
       return Show(f.ReadRegularFile(r + "/folder", 100));
     },
     "open <root>/folder: not a regular file"},
    {"read below a file",
     [](FileSystem& f, const std::string& r) {
       // Here the open itself fails, before any check of the type, so the reason is the system's.
       return Show(f.ReadRegularFile(r + "/file.txt/x", 100));
     },
     "open <root>/file.txt/x: Not a directory"},

    {"replace a file, leaving nothing beside it",
     [](FileSystem& f, const std::string& r) {
       const std::string replaced = Show(f.ReplaceFile(r + "/file.txt", "new", 0644));
       const std::string read = Show(f.ReadRegularFile(r + "/file.txt", 100));
       // Listing the root would reveal a temporary file left behind by the replacement.
       return replaced + " " + read + " " + Show(f.ListFolder(r));
     },
     "ok \"new\" [empty file.txt folder]"},
    {"replace into a new file",
     [](FileSystem& f, const std::string& r) {
       // Empty contents still have to make a file, of size 0.
       const std::string replaced = Show(f.ReplaceFile(r + "/folder/new.txt", "", 0644));
       return replaced + " " + Show(f.StatInfo(r + "/folder/new.txt"));
     },
     "ok file 0"},
    {"replace into a missing folder",
     [](FileSystem& f, const std::string& r) {
       // What fails is opening the temporary file, yet the message names the target, as the
       // temporary name has a random part that no caller could expect.
       return Show(f.ReplaceFile(r + "/none/x", "new", 0644));
     },
     "open <root>/none/x: No such file or directory"},
    {"replace below a file",
     [](FileSystem& f, const std::string& r) {
       return Show(f.ReplaceFile(r + "/file.txt/x", "new", 0644));
     },
     "open <root>/file.txt/x: Not a directory"},
    {"replace a folder, which stays",
     [](FileSystem& f, const std::string& r) {
       // The temporary file can be written beside the folder, so the failure comes as late as the
       // rename. The listing then shows that the folder kept its entries.
       const std::string replaced = Show(f.ReplaceFile(r + "/folder", "new", 0644));
       return replaced + " " + Show(f.ListFolder(r + "/folder"));
     },
     "rename <root>/folder: Is a directory [inner.txt sub]"},

    {"lock a new lock file, which is made",
     [](FileSystem& f, const std::string& r) {
       auto lock = f.LockFile(r + "/x.lock", 0644);
       // The lock is still held here, until the lambda returns; looking at the file does not wait
       // for it.
       return std::string(lock ? "ok" : lock.error().message) + " " +
              Show(f.StatInfo(r + "/x.lock"));
     },
     "ok file 0"},
    {"lock in a missing folder",
     [](FileSystem& f, const std::string& r) {
       auto lock = f.LockFile(r + "/none/x.lock", 0644);
       return lock ? "ok" : lock.error().message;
     },
     "open <root>/none/x.lock: No such file or directory"},
    {"lock below a file",
     [](FileSystem& f, const std::string& r) {
       auto lock = f.LockFile(r + "/file.txt/x.lock", 0644);
       return lock ? "ok" : lock.error().message;
     },
     "open <root>/file.txt/x.lock: Not a directory"},
    {"lock a folder",
     [](FileSystem& f, const std::string& r) {
       // A folder cannot be opened for writing, so this ends in the system's error and does not
       // reach the check for a regular file.
       auto lock = f.LockFile(r + "/folder", 0644);
       return lock ? "ok" : lock.error().message;
     },
     "open <root>/folder: Is a directory"},

    {"stream a file",
     [](FileSystem& f, const std::string& r) { return Stream(f, r + "/file.txt"); }, "\"abc\""},
    {"stream a missing file",
     [](FileSystem& f, const std::string& r) { return Stream(f, r + "/none"); },
     "open <root>/none: No such file or directory"},
    {"stream below a file",
     [](FileSystem& f, const std::string& r) { return Stream(f, r + "/file.txt/x"); },
     "open <root>/file.txt/x: Not a directory"},
    {"stream a folder",
     [](FileSystem& f, const std::string& r) { return Stream(f, r + "/folder"); },
     "read <root>/folder: Is a directory"},
};

// Makes outcomes comparable though the root's name differs from run to run: "stat
// /tmp/crv-cases-ab12cd/none: ..." becomes "stat <root>/none: ...". The root must not be empty, or
// the search would match without end.
std::string WithRootNamed(std::string text, const std::string& root) {
  // The search goes on from the text just put in, which has no slash and so cannot match the root
  // again.
  for (size_t at = text.find(root); at != std::string::npos; at = text.find(root, at)) {
    text.replace(at, root.size(), "<root>");
  }
  return text;
}

TEST(FileSystemCasesTest, TheFakeAnswersAsTheRealFileSystemDoes) {
  for (const Case& c : kCases) {
    // mkdtemp writes the chosen name over the X's, so it needs a writable array, set up again for
    // each case.
    char pattern[] = "/tmp/crv-cases-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string root = pattern;

    MemoryFileSystem memory;
    // The fake gets the same root path as the real folder, so one replacement serves the texts of
    // both.
    memory.AddFolder(root);
    MakeEntries(memory, root);
    // EXPECT and not ASSERT, so that after a mismatch the real file system and the remaining cases
    // still run.
    EXPECT_EQ(WithRootNamed(c.act(memory, root), root), c.outcome) << "in memory: " << c.name;

    FileSystem& real = RealFileSystem();
    MakeEntries(real, root);
    EXPECT_EQ(WithRootNamed(c.act(real, root), root), c.outcome) << "real: " << c.name;
    // Removed inside the loop, since each case has a root of its own.
    std::filesystem::remove_all(root);
  }
}

}  // namespace
}  // namespace crv::platform
