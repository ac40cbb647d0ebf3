#include "net/posix/curl_library.h"

#include <memory>
#include <mutex>
#include <optional>

#include "platform/shared_library.h"

namespace crv::net {
namespace {

// libcurl's major ABI version; the library name carries it.
constexpr int kCurlAbiVersion = 4;

struct LoadState {
  std::string file_name = platform::SharedLibraryFileName("curl", kCurlAbiVersion);
  std::optional<Result<const CurlLibrary*>> outcome;
  std::unique_ptr<platform::SharedLibrary> library;
  CurlLibrary table{};
};

std::mutex& StateMutex() {
  static std::mutex mutex;
  return mutex;
}

LoadState& State() {
  static LoadState state;
  return state;
}

template <class Function>
bool Find(const platform::SharedLibrary& library, const char* name, Function& slot) {
  slot = reinterpret_cast<Function>(library.Symbol(name));
  return slot != nullptr;
}

Result<const CurlLibrary*> Load(LoadState& state) {
  auto opened = platform::OpenSharedLibrary(state.file_name);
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
  if (!complete) return Fail("cannot load libcurl: " + state.file_name + " lacks an entry point");
  if (global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
    return Fail("cannot load libcurl: initialisation failed");
  }
  state.library = std::move(*opened);
  state.table = table;
  return &state.table;
}

}  // namespace

Result<const CurlLibrary*> LoadCurl() {
  std::lock_guard lock(StateMutex());
  LoadState& state = State();
  if (!state.outcome) state.outcome = Load(state);
  return *state.outcome;
}

void SetCurlFileNameForTesting(const std::string& file_name) {
  std::lock_guard lock(StateMutex());
  LoadState& state = State();
  // The library of an earlier load stays mapped (see SharedLibrary).
  state.library.reset();
  state.file_name = file_name;
  state.outcome.reset();
}

}  // namespace crv::net
