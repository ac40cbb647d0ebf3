#include "net/request_words.h"

#include "base/text.h"

namespace crv::net {

bool HasHeader(const HttpRequest& request, std::string_view name) {
  for (const Header& header : request.headers) {
    // Header names compare without case.
    if (base::EqualsIgnoringCase(header.name, name)) return true;
  }
  return false;
}

}  // namespace crv::net
