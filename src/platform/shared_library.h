// Loading a shared library while the program runs, so that a library only
// some commands need (the HTTPS stack) costs nothing to the others.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "base/result.h"

namespace crv::platform {

// An opened shared library; it stays loaded for the rest of the run even
// after this object is gone, since its code may still be running elsewhere.
class SharedLibrary {
 public:
  virtual ~SharedLibrary() = default;
  // The address of an exported symbol, or nullptr when the library has none.
  virtual void* Symbol(const char* name) const = 0;

  // Points `slot`, a function pointer, at the exported function `name`;
  // false (and a null slot) when the library has none.
  template <class Function>
  bool Find(const char* name, Function& slot) const {
    slot = reinterpret_cast<Function>(Symbol(name));
    return slot != nullptr;
  }
};

// The platform's file name of a library from its base name and major
// version: ("curl", 4) is "libcurl.so.4" here.
std::string SharedLibraryFileName(std::string_view base_name, int major_version);

// Opens the library by file name through the system's usual search; the
// error text is the loader's own reason.
Result<std::unique_ptr<SharedLibrary>> OpenSharedLibrary(const std::string& file_name);

}  // namespace crv::platform
