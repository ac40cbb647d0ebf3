#include "net/posix/curl_library.h"

#include <mutex>
#include <optional>

namespace crv::net {
namespace {

// libcurl's major ABI version; the library name carries it.
constexpr int kCurlAbiVersion = 4;

template <class Function>
bool Find(const platform::SharedLibrary& library, const char* name, Function& slot) {
  slot = reinterpret_cast<Function>(library.Symbol(name));
  return slot != nullptr;
}

}  // namespace

Result<CurlLibrary> OpenCurl(const std::string& file_name) {
  auto opened = platform::OpenSharedLibrary(file_name);
  if (!opened) return Wrap("cannot load libcurl", opened.error());
  const platform::SharedLibrary& library = **opened;

  CurlLibrary table{};
  decltype(&curl_global_init) global_init = nullptr;
  const bool complete = Find(library, "curl_global_init", global_init) &&
                        Find(library, "curl_easy_init", table.easy_init) &&
                        Find(library, "curl_easy_setopt", table.easy_setopt) &&
                        Find(library, "curl_easy_perform", table.easy_perform) &&
                        Find(library, "curl_easy_getinfo", table.easy_getinfo) &&
                        Find(library, "curl_easy_cleanup", table.easy_cleanup) &&
                        Find(library, "curl_easy_strerror", table.easy_strerror) &&
                        Find(library, "curl_slist_append", table.slist_append) &&
                        Find(library, "curl_slist_free_all", table.slist_free_all);
  if (!complete) return Fail("cannot load libcurl: " + file_name + " lacks an entry point");
  if (global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
    return Fail("cannot load libcurl: initialisation failed");
  }
  table.library = std::move(*opened);
  return table;
}

Result<const CurlLibrary*> LoadCurl() {
  static std::mutex mutex;
  static std::optional<Result<CurlLibrary>> outcome;
  std::lock_guard lock(mutex);
  if (!outcome) outcome = OpenCurl(platform::SharedLibraryFileName("curl", kCurlAbiVersion));
  if (!*outcome) return std::unexpected(outcome->error());
  return &**outcome;
}

}  // namespace crv::net
