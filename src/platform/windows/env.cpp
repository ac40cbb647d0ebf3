/*
 * Reads environment variables and the current folder through the wide Windows calls, enlarging the
 * buffer until the value fits, and returns them as narrow strings.
 */
#include "platform/env.h"

#include <windows.h>

#include <vector>

#include "platform/windows/wide.h"

namespace crv::platform {

std::optional<std::string> GetEnv(std::string_view name) {
  const std::wstring wide_name = Widen(name);
  std::vector<wchar_t> buffer(256);
  for (;;) {
    // A length of zero can also mean an empty variable, so the error is cleared first to keep an
    // older code from being mistaken for this call's.
    SetLastError(ERROR_SUCCESS);
    const DWORD length = GetEnvironmentVariableW(wide_name.c_str(), buffer.data(),
                                                 static_cast<DWORD>(buffer.size()));
    if (length == 0) {
      if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
      return std::string();
    }
    // On success the length leaves out the terminator: 300 characters first ask for 301, then
    // return 300.
    if (length < buffer.size()) return Narrow(std::wstring_view(buffer.data(), length));
    buffer.resize(length);  // the size asked for, terminator included
  }
}

std::string HomeFolder() { return GetEnv("USERPROFILE").value_or(""); }

Result<std::string> CurrentFolder() {
  std::vector<wchar_t> buffer(MAX_PATH);
  for (;;) {
    const DWORD length = GetCurrentDirectoryW(static_cast<DWORD>(buffer.size()), buffer.data());
    if (length == 0) return Fail("getwd: " + SystemErrorText(GetLastError()));
    if (length < buffer.size()) return Narrow(std::wstring_view(buffer.data(), length));
    buffer.resize(length);
  }
}

}  // namespace crv::platform
