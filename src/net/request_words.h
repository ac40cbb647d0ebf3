// Header names as both platform clients compare them.
#pragma once

#include <string_view>

#include "net/http_client.h"

namespace crv::net {

// ASCII letters compared without case, as header names are.
bool EqualsIgnoringCase(std::string_view a, std::string_view b);

bool HasHeader(const HttpRequest& request, std::string_view name);

}  // namespace crv::net
