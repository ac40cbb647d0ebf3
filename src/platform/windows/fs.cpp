/*
 * Carries out file operations through the wide-character Windows API, taking UTF-8 paths and
 * turning failures into errors that name the operation and the path. Reads share OpenInput, which
 * turns folders away; StatPath also serves ListFolder and MakeFolders. ReplaceFile writes a
 * temporary file beside the target, flushes and closes it, renames it over the target, and then
 * uses ListFolder and ProcessIsGone to clear away what dead processes left. Handles belong to
 * small owning classes, so early returns close them.
 */
#include "platform/fs.h"

#include <windows.h>

#include <cstdint>
#include <random>

#include "platform/path.h"
#include "platform/temp_name.h"
#include "platform/windows/wide.h"

namespace crv::platform {
namespace {

// The code is passed in, not fetched here, because building the text could change the thread's
// last error.
std::unexpected<Error> SystemError(std::string_view op, const std::string& path, DWORD code) {
  return Fail(std::string(op) + " " + path + ": " + SystemErrorText(code));
}

// A name that Windows does not allow and a server or share that cannot be found count as missing
// too, so StatPath answers kMissing for them instead of failing.
bool IsMissing(DWORD code) {
  return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND ||
         code == ERROR_INVALID_NAME || code == ERROR_BAD_NETPATH || code == ERROR_BAD_NET_NAME;
}

EntryKind KindOf(DWORD attributes) {
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) return EntryKind::kFolder;
  if (attributes & FILE_ATTRIBUTE_DEVICE) return EntryKind::kOther;
  return EntryKind::kFile;
}

// Owns a handle from CreateFileW and closes it once.
class Handle {
 public:
  explicit Handle(HANDLE handle) : handle_(handle) {}
  ~Handle() { Close(); }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  HANDLE get() const { return handle_; }
  bool valid() const { return handle_ != INVALID_HANDLE_VALUE; }
  // Lets a writer learn whether closing worked. The handle is forgotten even when CloseHandle
  // fails, so the destructor never closes it a second time; closing an invalid one counts as
  // success.
  bool Close() {
    if (!valid()) return true;
    const bool closed = CloseHandle(handle_) != 0;
    handle_ = INVALID_HANDLE_VALUE;
    return closed;
  }

 private:
  HANDLE handle_;
};

HANDLE OpenExisting(const std::wstring& path) {
  // Others may read, write or even rename the file while it is open, as on
  // other systems; folders open too (for their status).
  return CreateFileW(path.c_str(), GENERIC_READ,
                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                     FILE_ATTRIBUTE_NORMAL | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

class WindowsInputFile : public InputFile {
 public:
  WindowsInputFile(HANDLE handle, std::string path) : handle_(handle), path_(std::move(path)) {}

  HANDLE handle() const { return handle_.get(); }

  Result<size_t> Read(char* buffer, size_t size) override {
    DWORD got = 0;
    // ReadFile takes a 32-bit count. A plain cast would turn a request for 4 GiB into 0 bytes,
    // which looks like the end of the file. Callers must accept fewer bytes than they asked for.
    const DWORD want = size > 0x40000000 ? 0x40000000 : static_cast<DWORD>(size);
    if (!ReadFile(handle_.get(), buffer, want, &got, nullptr)) {
      const DWORD code = GetLastError();
      // A pipe whose writer has closed its end reports a broken pipe; for a reader that is the
      // normal end of input.
      if (code == ERROR_HANDLE_EOF || code == ERROR_BROKEN_PIPE) return size_t{0};
      return SystemError("read", path_, code);
    }
    return static_cast<size_t>(got);
  }

 private:
  Handle handle_;
  std::string path_;
};

Result<std::unique_ptr<WindowsInputFile>> OpenInput(const std::string& path) {
  HANDLE handle = OpenExisting(FilePath(path));
  if (handle == INVALID_HANDLE_VALUE) return SystemError("open", path, GetLastError());
  BY_HANDLE_FILE_INFORMATION info{};
  // OpenExisting opens folders as well, so they are refused here. When the query itself fails the
  // handle is let through, and ReadRegularFile sorts out devices by their type.
  if (GetFileInformationByHandle(handle, &info) &&
      (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
    // No object owns the handle yet, so it must be closed by hand.
    CloseHandle(handle);
    return SystemError("read", path, ERROR_INVALID_FUNCTION);
  }
  return std::make_unique<WindowsInputFile>(handle, path);
}

// The process id in the name is what later lets RemoveStaleTemporaries find the owner. If the
// random part repeats, CREATE_NEW in ReplaceFile fails instead of overwriting.
std::string NewTempName(const std::string& path) {
  static std::mt19937_64 rng{std::random_device{}()};
  return TempNameFor(path, GetCurrentProcessId(), rng() % 1000000000);
}

// Answers true only on firm evidence, since the caller then deletes a file. An id above 32 bits is
// refused because the cast would cut it to some other process: 0x100000004 would become 4.
bool ProcessIsGone(uint64_t pid) {
  if (pid == 0 || pid > 0xFFFFFFFFu) return false;
  HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid));
  // This error means that no process has the id. Others, such as access denied, may concern a
  // living process.
  if (process == nullptr) return GetLastError() == ERROR_INVALID_PARAMETER;
  DWORD exit_code = 0;
  // An ended process can still be opened while someone holds a handle to it, so its exit code
  // decides. One that ended with the value STILL_ACTIVE passes for running, which merely keeps its
  // file.
  const bool exited = GetExitCodeProcess(process, &exit_code) && exit_code != STILL_ACTIVE;
  CloseHandle(process);
  return exited;
}

// Best effort: the save has already succeeded, so failures here are ignored.
void RemoveStaleTemporaries(const std::string& path) {
  // Finds where the last element starts. For `C:\m\config.js` cut is 5, giving the folder `C:\m\`
  // with its separator and the base `config.js`.
  size_t cut = path.size();
  while (cut > 0 && !IsPathSeparator(path[cut - 1])) --cut;
  const std::string folder = cut == 0 ? "." : path.substr(0, cut);
  const std::string_view base = std::string_view(path).substr(cut);
  auto names = ListFolder(folder);
  if (!names) return;
  const uint64_t own = GetCurrentProcessId();
  for (const std::string& name : *names) {
    const auto owner = TempFileOwner(name, base);
    // Our own id is skipped because another thread may be in the middle of a save.
    if (!owner || *owner == own || !ProcessIsGone(*owner)) continue;
    const std::wstring stale = FilePath(cut == 0 ? name : folder + name);
    // DeleteFileW refuses read-only files, and ReplaceFile makes its temporary read-only when the
    // mode has no write bit.
    SetFileAttributesW(stale.c_str(), FILE_ATTRIBUTE_NORMAL);
    DeleteFileW(stale.c_str());
  }
}

class WindowsFileLock : public FileLock {
 public:
  explicit WindowsFileLock(HANDLE handle) : handle_(handle) {}
  // The body runs before handle_ is destroyed, so the unlock still has an open handle. If LockFile
  // failed to get the lock, this unlock fails too and is ignored.
  ~WindowsFileLock() override {
    OVERLAPPED whole{};
    UnlockFileEx(handle_.get(), 0, MAXDWORD, MAXDWORD, &whole);
  }
  HANDLE get() const { return handle_.get(); }

 private:
  Handle handle_;
};

}  // namespace

Result<EntryKind> StatPath(const std::string& path) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!GetFileAttributesExW(FilePath(path).c_str(), GetFileExInfoStandard, &data)) {
    const DWORD code = GetLastError();
    if (IsMissing(code)) return EntryKind::kMissing;
    return SystemError("stat", path, code);
  }
  if (!(data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) return KindOf(data.dwFileAttributes);
  // A link: the kind of what it leads to.
  Handle target(OpenExisting(FilePath(path)));
  // Opening follows the link, so one whose target is gone ends here and counts as missing.
  if (!target.valid()) {
    const DWORD code = GetLastError();
    if (IsMissing(code)) return EntryKind::kMissing;
    return SystemError("stat", path, code);
  }
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(target.get(), &info)) {
    return SystemError("stat", path, GetLastError());
  }
  return KindOf(info.dwFileAttributes);
}

Result<std::vector<std::string>> ListFolder(const std::string& path) {
  std::wstring pattern = FilePath(path);
  if (!pattern.empty() && pattern.back() != L'\\' && pattern.back() != L'/') pattern += L'\\';
  pattern += L'*';
  WIN32_FIND_DATAW entry{};
  HANDLE find =
      FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &entry, FindExSearchNameMatch, nullptr, 0);
  if (find == INVALID_HANDLE_VALUE) {
    const DWORD code = GetLastError();
    // An empty folder still lists "." and ".."; only a drive root can be empty.
    if (code == ERROR_FILE_NOT_FOUND) {
      auto kind = StatPath(path);
      if (kind && *kind == EntryKind::kFolder) return std::vector<std::string>{};
    }
    return SystemError("open", path, code);
  }
  std::vector<std::string> names;
  do {
    const std::wstring_view name = entry.cFileName;
    if (name != L"." && name != L"..") names.push_back(Narrow(name));
  } while (FindNextFileW(find, &entry));
  // FindNextFileW returns zero both at the end and on failure, and only this code tells them
  // apart. It must be read before FindClose can change it. After a failure the partial list is
  // dropped.
  const DWORD code = GetLastError();
  FindClose(find);
  if (code != ERROR_NO_MORE_FILES) return SystemError("readdirent", path, code);
  return names;
}

// Creates missing parents first by calling itself. For `C:\a\b` on an empty drive it recurses with
// `C:\a`, whose parent ends at 2, the length of `C:`, so the recursion stops there. The mode is
// handed down but sets nothing.
Result<void> MakeFolders(const std::string& path, unsigned mode) {
  if (path.empty() || path.size() <= VolumeNameLength(path)) return {};
  auto kind = StatPath(path);
  if (kind && *kind == EntryKind::kFolder) return {};
  if (kind && *kind != EntryKind::kMissing) return Fail("mkdir " + path + ": not a directory");
  size_t cut = path.size();
  while (cut > 0 && !IsPathSeparator(path[cut - 1])) --cut;
  size_t parent_end = cut;
  while (parent_end > 0 && IsPathSeparator(path[parent_end - 1])) --parent_end;
  if (parent_end > VolumeNameLength(path)) {
    auto parent = MakeFolders(path.substr(0, parent_end), mode);
    if (!parent) return parent;
  }
  if (!CreateDirectoryW(FilePath(path).c_str(), nullptr)) {
    const DWORD code = GetLastError();
    // Another process may have made the folder since the status check. A trailing separator leads
    // here as well: for `C:\a\` the parent step has already made `C:\a`.
    if (code != ERROR_ALREADY_EXISTS) return SystemError("mkdir", path, code);
  }
  return {};
}

Result<std::string> ReadRegularFile(const std::string& path, size_t max_bytes) {
  auto file = OpenInput(path);
  if (!file) return std::unexpected(file.error());
  // Pipes, consoles and other devices are no stored files.
  if (GetFileType((*file)->handle()) != FILE_TYPE_DISK) {
    return Fail("open " + path + ": not a regular file");
  }
  return ReadToEnd(**file, path, max_bytes);
}

// The target is not touched before the rename, so an earlier failure leaves the old content whole.
// The temporary file sits in the same folder, which keeps the rename on one volume.
Result<void> ReplaceFile(const std::string& path, std::string_view bytes, unsigned mode) {
  const std::string temp = NewTempName(path);
  const std::wstring wide_temp = FilePath(temp);
  // Without a write bit the file is made read-only; that is all the bits mean here.
  const DWORD attributes = (mode & 0200) != 0 ? FILE_ATTRIBUTE_NORMAL : FILE_ATTRIBUTE_READONLY;
  // No sharing while the file is being written. The read-only attribute does not hinder this
  // handle, because it applies to later opens.
  Handle file(
      CreateFileW(wide_temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, attributes, nullptr));
  if (!file.valid()) return SystemError("open", path, GetLastError());
  // Callers build the error first, so its code is fetched before the cleanup calls can replace it.
  // The file is closed before the delete, which the missing sharing would otherwise block.
  auto fail = [&](std::unexpected<Error> error) -> Result<void> {
    file.Close();
    SetFileAttributesW(wide_temp.c_str(), FILE_ATTRIBUTE_NORMAL);
    DeleteFileW(wide_temp.c_str());
    return error;
  };
  while (!bytes.empty()) {
    const DWORD chunk = bytes.size() > 0x40000000 ? 0x40000000 : static_cast<DWORD>(bytes.size());
    DWORD written = 0;
    if (!WriteFile(file.get(), bytes.data(), chunk, &written, nullptr)) {
      return fail(SystemError("write", path, GetLastError()));
    }
    bytes.remove_prefix(written);
  }
  // The data must reach the disk before the rename, or a power cut could leave the target's name
  // on incomplete content.
  if (!FlushFileBuffers(file.get())) return fail(SystemError("sync", path, GetLastError()));
  // Closing has to come before the move, since an open handle without delete sharing blocks a
  // rename.
  if (!file.Close()) return fail(SystemError("close", path, GetLastError()));
  if (!MoveFileExW(wide_temp.c_str(), FilePath(path).c_str(),
                   MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    return fail(SystemError("rename", path, GetLastError()));
  }
  RemoveStaleTemporaries(path);
  return {};
}

// Waits without a time limit until the lock is free. The lock file is created when absent and
// stays on disk after release; what counts is the lock on the open file, not that the file exists.
Result<std::unique_ptr<FileLock>> LockFile(const std::string& path, unsigned mode) {
  const DWORD attributes = (mode & 0200) != 0 ? FILE_ATTRIBUTE_NORMAL : FILE_ATTRIBUTE_READONLY;
  HANDLE handle = CreateFileW(FilePath(path).c_str(), GENERIC_READ | GENERIC_WRITE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_ALWAYS, attributes, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return SystemError("open", path, GetLastError());
  // Takes ownership at once, so the error returns below close the handle.
  auto lock = std::make_unique<WindowsFileLock>(handle);
  if (GetFileType(handle) != FILE_TYPE_DISK) return Fail("open " + path + ": not a regular file");
  OVERLAPPED whole{};
  // The largest length in both halves covers any file size, and a range may lie past the end, so
  // an empty file can be locked.
  if (!LockFileEx(handle, LOCKFILE_EXCLUSIVE_LOCK, 0, MAXDWORD, MAXDWORD, &whole)) {
    return SystemError("lock", path, GetLastError());
  }
  return std::unique_ptr<FileLock>(std::move(lock));
}

Result<void> AppendToFile(const std::string& path, std::string_view bytes, unsigned mode) {
  // Append-only access: every write lands at the end of the file, whoever
  // else is appending at the same time.
  const DWORD attributes = (mode & 0200) != 0 ? FILE_ATTRIBUTE_NORMAL : FILE_ATTRIBUTE_READONLY;
  Handle file(CreateFileW(FilePath(path).c_str(), FILE_APPEND_DATA | SYNCHRONIZE,
                          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                          OPEN_ALWAYS, attributes, nullptr));
  if (!file.valid()) return SystemError("open", path, GetLastError());
  // If a later chunk fails, those already written stay in the file. Unlike ReplaceFile, nothing is
  // flushed to disk here.
  while (!bytes.empty()) {
    const DWORD chunk = bytes.size() > 0x40000000 ? 0x40000000 : static_cast<DWORD>(bytes.size());
    DWORD written = 0;
    if (!WriteFile(file.get(), bytes.data(), chunk, &written, nullptr)) {
      return SystemError("write", path, GetLastError());
    }
    bytes.remove_prefix(written);
  }
  if (!file.Close()) return SystemError("close", path, GetLastError());
  return {};
}

// Has no check for a disk file, unlike ReadRegularFile, so pipes and devices can be read this way.
Result<std::unique_ptr<InputFile>> OpenForReading(const std::string& path) {
  auto file = OpenInput(path);
  if (!file) return std::unexpected(file.error());
  return std::unique_ptr<InputFile>(std::move(*file));
}

}  // namespace crv::platform
