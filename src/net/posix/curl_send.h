// Send (see net/http_client.h) with the libcurl it uses handed in, so that a
// test can give it a library that does not load.
#pragma once

#include <functional>

#include "base/result.h"
#include "net/http_client.h"
#include "net/posix/curl_library.h"

namespace crv::net {

using CurlLoader = std::function<Result<const CurlLibrary*>()>;

// Send, with libcurl from `load`, which is called only once the request's
// address and headers passed their checks; its failure is worded as Send's.
Result<HttpResponse> SendWithCurl(const HttpRequest& request, const platform::System& system,
                                  const CurlLoader& load);

}  // namespace crv::net
