// Conversions between the UTF-8 text the program works with and the UTF-16
// text of the Windows API, the form of a path the file calls take, and the
// system's wording of its error codes.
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

// A path as the file calls of the Windows API take it. Shorter than
// kLongPathFrom characters, the UTF-16 of `path` as it is; longer, its long
// form: made absolute and clean by the system (GetFullPathNameW takes out
// "." and ".." and turns "/" into "\") and given the prefix \\?\ that lifts
// the old limit of 260 characters on every version of Windows.
std::wstring FilePath(std::string_view path);

// Where FilePath starts to use the long form: CreateDirectoryW refuses a
// folder of 248 characters or more in the short form.
inline constexpr size_t kLongPathFrom = 248;

// The long form of a full path (absolute, backslashes only, no "." or ".."
// elements): C:\maps gives \\?\C:\maps, and \\server\share\maps gives
// \\?\UNC\server\share\maps. A path in the long form or a device path
// (\\.\) already, or one that is not absolute, comes back as it is.
std::wstring LongPathForm(std::wstring_view full_path);

// The system's message for an error code, without its closing line break
// ("The system cannot find the file specified.").
std::string SystemErrorText(DWORD code);

}  // namespace crv::platform
