/*
 * Loads libcurl at run time into a table of function pointers and keeps the first outcome for the
 * rest of the run. OpenCurl does the work for a given file name and keeps nothing itself; LoadCurl
 * calls it under a lock with the platform's name for the library.
 */
#include "net/posix/curl_library.h"

#include <mutex>
#include <optional>

namespace crv::net {
namespace {

// libcurl's major ABI version; the library name carries it.
constexpr int kCurlAbiVersion = 4;

}  // namespace

Result<CurlLibrary> OpenCurl(const std::string& file_name) {
  auto opened = platform::OpenSharedLibrary(file_name);
  if (!opened) return Wrap("cannot load libcurl", opened.error());
  const platform::SharedLibrary& library = **opened;

  CurlLibrary table{};
  decltype(&curl_global_init) global_init = nullptr;
  const bool complete = library.Find("curl_global_init", global_init) &&
                        library.Find("curl_easy_init", table.easy_init) &&
                        library.Find("curl_easy_setopt", table.easy_setopt) &&
                        library.Find("curl_easy_perform", table.easy_perform) &&
                        library.Find("curl_easy_getinfo", table.easy_getinfo) &&
                        library.Find("curl_easy_cleanup", table.easy_cleanup) &&
                        library.Find("curl_easy_strerror", table.easy_strerror) &&
                        library.Find("curl_slist_append", table.slist_append) &&
                        library.Find("curl_slist_free_all", table.slist_free_all);
  if (!complete) return Fail("cannot load libcurl: " + file_name + " lacks an entry point");
  if (global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
    return Fail("cannot load libcurl: initialisation failed");
  }
  // Ownership moves only on success; after a failure above, the library object dies with `opened`.
  table.library = std::move(*opened);
  return table;
}

Result<const CurlLibrary*> LoadCurl() {
  static std::mutex mutex;
  static std::optional<Result<CurlLibrary>> outcome;
  // Held while the library opens, so a second first caller waits for the outcome instead of
  // initialising libcurl again.
  std::lock_guard lock(mutex);
  if (!outcome) outcome = OpenCurl(platform::SharedLibraryFileName("curl", kCurlAbiVersion));
  if (!*outcome) return std::unexpected(outcome->error());
  // Points into the static, which is not assigned again once set, so it outlives the lock.
  return &**outcome;
}

}  // namespace crv::net
