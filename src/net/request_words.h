// Small pieces of request handling that both platform clients share: header
// lookup, the method and causes as error texts word them, and proxy
// variables.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "net/http_client.h"

namespace crv::net {

// ASCII letters compared without case, as header names are.
bool EqualsIgnoringCase(std::string_view a, std::string_view b);

bool HasHeader(const HttpRequest& request, std::string_view name);

// The first problem that keeps the caller's headers from going out (an empty
// name, or a colon or line break in a name or line break in a value), if any.
std::optional<std::string> HeaderProblem(const HttpRequest& request);

// "POST" -> "Post": the method as error texts word it.
std::string MethodWord(std::string_view method);

// The first non-empty of two environment variables (a proxy setting in its
// upper-case and lower-case spelling).
std::optional<std::string> FirstEnv(const char* upper, const char* lower);

}  // namespace crv::net
