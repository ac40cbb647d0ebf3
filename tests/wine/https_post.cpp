// crv_https_post.exe: the fewest WinHTTP calls that post to an HTTPS address
// and read the answer, with no request rules of crv's own. Run beside crv.exe
// by tests/wine/output-loss, it tells a failure of Wine's WinHTTP from one of
// crv.exe's. Prints "status N" and exits 0, or "error N" and exits 1.
// Usage: crv_https_post.exe HOST PORT PATH
#include <windows.h>
// After windows.h, which it needs.
#include <winhttp.h>

#include <cstdio>
#include <cwchar>

namespace {

int Fail(const char* step) {
  std::printf("error %lu in %s\n", static_cast<unsigned long>(GetLastError()), step);
  return 1;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 4) {
    std::fputs("usage: crv_https_post.exe HOST PORT PATH\n", stderr);
    return 2;
  }
  HINTERNET session = WinHttpOpen(nullptr, WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME,
                                  WINHTTP_NO_PROXY_BYPASS, 0);
  if (session == nullptr) return Fail("WinHttpOpen");
  const auto port = static_cast<INTERNET_PORT>(std::wcstoul(argv[2], nullptr, 10));
  HINTERNET connection = WinHttpConnect(session, argv[1], port, 0);
  if (connection == nullptr) return Fail("WinHttpConnect");
  HINTERNET request = WinHttpOpenRequest(connection, L"POST", argv[3], nullptr, WINHTTP_NO_REFERER,
                                         WINHTTP_DEFAULT_ACCEPT_TYPES, WINHTTP_FLAG_SECURE);
  if (request == nullptr) return Fail("WinHttpOpenRequest");
  // As crv.exe does, so that no kept connection outlives the process.
  DWORD disable = WINHTTP_DISABLE_KEEP_ALIVE;
  WinHttpSetOption(request, WINHTTP_OPTION_DISABLE_FEATURE, &disable, sizeof disable);
  if (!WinHttpSendRequest(request, WINHTTP_NO_ADDITIONAL_HEADERS, 0, WINHTTP_NO_REQUEST_DATA, 0, 0,
                          0)) {
    return Fail("WinHttpSendRequest");
  }
  if (!WinHttpReceiveResponse(request, nullptr)) return Fail("WinHttpReceiveResponse");
  DWORD status = 0;
  DWORD size = sizeof status;
  if (!WinHttpQueryHeaders(request, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                           WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX)) {
    return Fail("WinHttpQueryHeaders");
  }
  char buffer[4096];
  DWORD read = 0;
  do {
    if (!WinHttpReadData(request, buffer, sizeof buffer, &read)) return Fail("WinHttpReadData");
  } while (read != 0);
  WinHttpCloseHandle(request);
  WinHttpCloseHandle(connection);
  WinHttpCloseHandle(session);
  std::printf("status %lu\n", static_cast<unsigned long>(status));
  return 0;
}
