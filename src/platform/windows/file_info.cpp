/*
 * Answers stat and lstat from Windows file attributes, which InfoOf turns into a FileInfo. The two
 * differ at reparse points: StatInfo opens the target and describes that, while LstatInfo
 * describes the entry itself as a symlink.
 */
#include "platform/fs.h"
#include "platform/windows/wide.h"

namespace crv::platform {
namespace {

std::unexpected<Error> SystemError(const char* op, const std::string& path, DWORD code) {
  return Fail(std::string(op) + " " + path + ": " + SystemErrorText(code));
}

FileInfo InfoOf(DWORD attributes, DWORD size_high, DWORD size_low) {
  FileInfo info;
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
    info.kind = EntryKind::kFolder;
  } else if (!(attributes & FILE_ATTRIBUTE_DEVICE)) {
    // A device gets neither kind and keeps the one FileInfo starts with.
    info.kind = EntryKind::kFile;
  }
  // Widened before the shift, which a 32-bit value could not take: high 1 and low 5 give
  // 4294967301.
  info.size = (static_cast<uint64_t>(size_high) << 32) | size_low;
  return info;
}

}  // namespace

Result<FileInfo> StatInfo(const std::string& path) {
  const std::wstring wide = FilePath(path);
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!GetFileAttributesExW(wide.c_str(), GetFileExInfoStandard, &data)) {
    return SystemError("stat", path, GetLastError());
  }
  // Anything else needs no handle. The open below asks for no access rights, enough to query
  // attributes, and needs backup semantics for a target that is a folder.
  if (!(data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
    return InfoOf(data.dwFileAttributes, data.nFileSizeHigh, data.nFileSizeLow);
  }
  // A link: what it leads to.
  HANDLE target =
      CreateFileW(wide.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (target == INVALID_HANDLE_VALUE) return SystemError("stat", path, GetLastError());
  BY_HANDLE_FILE_INFORMATION info{};
  const BOOL known = GetFileInformationByHandle(target, &info);
  // Saved before CloseHandle, which may overwrite the last error.
  const DWORD code = GetLastError();
  CloseHandle(target);
  if (!known) return SystemError("stat", path, code);
  return InfoOf(info.dwFileAttributes, info.nFileSizeHigh, info.nFileSizeLow);
}

Result<FileInfo> LstatInfo(const std::string& path) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!GetFileAttributesExW(FilePath(path).c_str(), GetFileExInfoStandard, &data)) {
    return SystemError("lstat", path, GetLastError());
  }
  FileInfo info = InfoOf(data.dwFileAttributes, data.nFileSizeHigh, data.nFileSizeLow);
  // Replaces the kind InfoOf chose, because a link to a folder can carry the directory attribute
  // too.
  if (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) info.kind = EntryKind::kSymlink;
  return info;
}

}  // namespace crv::platform
