#include "platform/shared_library.h"

#include <windows.h>

#include "platform/windows/wide.h"

namespace crv::platform {
namespace {

class WindowsSharedLibrary final : public SharedLibrary {
 public:
  explicit WindowsSharedLibrary(HMODULE module) : module_(module) {}
  void* Symbol(const char* name) const override {
    return reinterpret_cast<void*>(GetProcAddress(module_, name));
  }

 private:
  HMODULE module_;  // never freed: see SharedLibrary
};

}  // namespace

std::string SharedLibraryFileName(std::string_view base_name, int major_version) {
  return "lib" + std::string(base_name) + "-" + std::to_string(major_version) + ".dll";
}

Result<std::unique_ptr<SharedLibrary>> OpenSharedLibrary(const std::string& file_name) {
  // Only the system folders and the program's own folder are searched, never
  // the working folder, where anyone could have placed a library.
  HMODULE module =
      LoadLibraryExW(Widen(file_name).c_str(), nullptr,
                     LOAD_LIBRARY_SEARCH_APPLICATION_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (module == nullptr) return Fail(file_name + ": " + SystemErrorText(GetLastError()));
  return std::make_unique<WindowsSharedLibrary>(module);
}

}  // namespace crv::platform
