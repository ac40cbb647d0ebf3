#include "net/request_words.h"

namespace crv::net {

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

bool HasHeader(const HttpRequest& request, std::string_view name) {
  for (const Header& header : request.headers) {
    if (EqualsIgnoringCase(header.name, name)) return true;
  }
  return false;
}

}  // namespace crv::net
