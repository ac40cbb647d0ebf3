/*
 * Loads libraries with dlopen and looks up their symbols with dlsym, behind the SharedLibrary
 * interface.
 */
#include "platform/shared_library.h"

#include <dlfcn.h>

namespace crv::platform {
namespace {

class PosixSharedLibrary final : public SharedLibrary {
 public:
  explicit PosixSharedLibrary(void* handle) : handle_(handle) {}
  void* Symbol(const char* name) const override { return dlsym(handle_, name); }

 private:
  void* handle_;  // never closed: see SharedLibrary
};

}  // namespace

std::string SharedLibraryFileName(std::string_view base_name, int major_version) {
  return "lib" + std::string(base_name) + ".so." + std::to_string(major_version);
}

Result<std::unique_ptr<SharedLibrary>> OpenSharedLibrary(const std::string& file_name) {
  // RTLD_NOW makes an unresolved function fail here instead of at its first call; RTLD_LOCAL keeps
  // the library's symbols from resolving references in libraries loaded later.
  void* handle = dlopen(file_name.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* reason = dlerror();
    return Fail(reason != nullptr ? reason : "cannot load " + file_name);
  }
  return std::make_unique<PosixSharedLibrary>(handle);
}

}  // namespace crv::platform
