// Header lookups of the request front.
#pragma once

#include <string_view>

#include "net/http_client.h"

namespace crv::net {

bool HasHeader(const HttpRequest& request, std::string_view name);

}  // namespace crv::net
