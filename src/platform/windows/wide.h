// Conversions between the UTF-8 text the program works with and the UTF-16
// text of the Windows API, and the system's wording of its error codes.
#pragma once

#include <windows.h>
// windows.h maps this name to ReplaceFileW, which would rename the file
// system call of platform/fs.h wherever both are seen.
#undef ReplaceFile

#include <string>
#include <string_view>

namespace crv::platform {

// UTF-8 to UTF-16; an ill-formed byte sequence becomes U+FFFD.
std::wstring Widen(std::string_view text);

// UTF-16 to UTF-8; an unpaired surrogate becomes U+FFFD.
std::string Narrow(std::wstring_view text);

// The system's message for an error code, without its closing line break
// ("The system cannot find the file specified.").
std::string SystemErrorText(DWORD code);

}  // namespace crv::platform
