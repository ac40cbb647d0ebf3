#include "platform/guard.h"

#include <windows.h>
// After windows.h, which it needs.
#include <tlhelp32.h>

#include <optional>
#include <string_view>

namespace crv::platform {
namespace {

// The snapshot entry of one process, or nullopt when the snapshot fails or
// holds no such process.
std::optional<PROCESSENTRY32W> FindProcess(DWORD process_id) {
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return std::nullopt;
  std::optional<PROCESSENTRY32W> found;
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof entry;
  for (BOOL more = Process32FirstW(snapshot, &entry); more;
       more = Process32NextW(snapshot, &entry)) {
    if (entry.th32ProcessID == process_id) {
      found = entry;
      break;
    }
  }
  CloseHandle(snapshot);
  return found;
}

}  // namespace

bool StartedFromExplorer() {
  const auto self = FindProcess(GetCurrentProcessId());
  if (!self) return false;
  const auto parent = FindProcess(self->th32ParentProcessID);
  if (!parent) return false;
  return std::wstring_view(parent->szExeFile) == L"explorer.exe";
}

}  // namespace crv::platform
