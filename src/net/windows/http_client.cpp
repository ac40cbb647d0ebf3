#include "net/http_client.h"

namespace crv::net {

Result<HttpResponse> Send(const HttpRequest& request) {
  return Fail("Post \"" + request.url + "\": not available");
}

}  // namespace crv::net
