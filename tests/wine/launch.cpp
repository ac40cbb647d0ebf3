// crv_launch.exe: starts a Windows program with an environment that the test
// chooses, for the end-to-end suites run under Wine (which sets some
// variables, USERPROFILE among them, itself for a program started from the
// host). Usage: crv_launch.exe PROGRAM [ARGS...]
//   CRV_WINE_SET_<NAME>=value   sets NAME to value (possibly empty)
//   CRV_WINE_UNSET=A;B          removes A and B
//   CRV_WINE_START_MARK=path    a file made first of all, which tells the
//                               test that Wine started the launcher
//   CRV_WINE_END_MARK=path      a file that receives the program's exit
//                               status as it ends, which tells the test the
//                               status even when Wine's own exit of the
//                               launcher fails afterwards
// The rest of its own command line is handed on unchanged; the exit status is
// the program's, or 126 with a line on standard error when it cannot start.
// Wine now and then ends a run it was asked to start before the program's
// first instruction, with status 1 and no output (tests/wine/output-loss
// counts it): the mark tells such a run from one of the program's own.
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr wchar_t kSetPrefix[] = L"CRV_WINE_SET_";

void ApplyEnvironmentRequests() {
  std::vector<std::wstring> requests;
  wchar_t* block = GetEnvironmentStringsW();
  for (const wchar_t* entry = block; *entry != L'\0'; entry += wcslen(entry) + 1) {
    requests.emplace_back(entry);
  }
  FreeEnvironmentStringsW(block);
  const size_t prefix_length = wcslen(kSetPrefix);
  for (const std::wstring& entry : requests) {
    const size_t equals = entry.find(L'=', 1);
    if (equals == std::wstring::npos) continue;
    const std::wstring name = entry.substr(0, equals);
    const std::wstring value = entry.substr(equals + 1);
    if (name.compare(0, prefix_length, kSetPrefix) == 0) {
      SetEnvironmentVariableW(name.substr(prefix_length).c_str(), value.c_str());
      SetEnvironmentVariableW(name.c_str(), nullptr);
    } else if (name == L"CRV_WINE_UNSET") {
      for (size_t start = 0; start <= value.size();) {
        size_t end = value.find(L';', start);
        if (end == std::wstring::npos) end = value.size();
        if (end > start) SetEnvironmentVariableW(value.substr(start, end - start).c_str(), nullptr);
        start = end + 1;
      }
      SetEnvironmentVariableW(name.c_str(), nullptr);
    }
  }
}

// The command line after this program's own name, as it was written.
std::wstring RestOfCommandLine() {
  const wchar_t* at = GetCommandLineW();
  if (*at == L'"') {
    ++at;
    while (*at != L'\0' && *at != L'"') ++at;
    if (*at == L'"') ++at;
  } else {
    while (*at != L'\0' && *at != L' ' && *at != L'\t') ++at;
  }
  while (*at == L' ' || *at == L'\t') ++at;
  return at;
}

// Like a shell waiting for its program, the launcher lives through Ctrl-C
// and Ctrl-Break, which are the program's to handle; a handler of its own is
// not inherited, unlike ignoring them.
BOOL WINAPI OutliveControlKeys(DWORD event) {
  return event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT;
}

// The path a mark variable names, taken out of the environment so that the
// program does not inherit it; empty when it is not set.
std::wstring TakeMarkPath(const wchar_t* name) {
  wchar_t path[MAX_PATH * 4];
  const DWORD length = GetEnvironmentVariableW(name, path, MAX_PATH * 4);
  SetEnvironmentVariableW(name, nullptr);
  if (length == 0 || length >= MAX_PATH * 4) return {};
  return path;
}

void WriteMark(const std::wstring& path, const std::string& content) {
  if (path.empty()) return;
  HANDLE mark = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (mark == INVALID_HANDLE_VALUE) return;
  DWORD written = 0;
  WriteFile(mark, content.data(), static_cast<DWORD>(content.size()), &written, nullptr);
  CloseHandle(mark);
}

}  // namespace

int main() {
  WriteMark(TakeMarkPath(L"CRV_WINE_START_MARK"), "");
  const std::wstring end_mark = TakeMarkPath(L"CRV_WINE_END_MARK");
  SetConsoleCtrlHandler(&OutliveControlKeys, TRUE);
  ApplyEnvironmentRequests();
  std::wstring command_line = RestOfCommandLine();
  if (command_line.empty()) return 125;

  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
  startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  for (HANDLE handle : {startup.hStdInput, startup.hStdOutput, startup.hStdError}) {
    if (handle != nullptr && handle != INVALID_HANDLE_VALUE) {
      SetHandleInformation(handle, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
    }
  }
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(nullptr, command_line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                      &startup, &process)) {
    // Said, so that a run that never started is never taken for one whose
    // output went missing.
    std::fprintf(stderr, "crv_launch: cannot start the program: error %lu\n",
                 static_cast<unsigned long>(GetLastError()));
    return 126;
  }
  CloseHandle(process.hThread);
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD status = 1;
  GetExitCodeProcess(process.hProcess, &status);
  CloseHandle(process.hProcess);
  WriteMark(end_mark, std::to_string(status));
  return static_cast<int>(status);
}
