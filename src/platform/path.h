// Lexical path handling with the platform's separator. Nothing here touches
// the file system.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>

namespace crv::platform {

// '/' here, '\\' on Windows.
char PathSeparator();

// Whether `c` separates path elements: '/' here; '\\' and '/' on Windows.
bool IsPathSeparator(char c);

// The length of the volume name that begins `path`: 0 here; on Windows a
// drive ("C:") or a network share ("\\host\share").
size_t VolumeNameLength(std::string_view path);

// Lexical clean-up: the volume name is kept, every separator is written as
// PathSeparator(), repeated separators collapse, "." elements go, ".." removes
// the element before it (never climbing above a root), an empty result is ".".
std::string CleanPath(std::string_view path);

// Joins the non-empty elements with the separator and cleans the result; all
// elements empty gives "".
std::string JoinPath(std::initializer_list<std::string_view> elements);

}  // namespace crv::platform
