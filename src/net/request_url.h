// Reading a request address by the usual URL rules before anything is sent:
// "?" starts the query, "#" a fragment that is never sent, and characters a
// path or query cannot hold are percent-encoded. Addresses that cannot form a
// request (bad scheme, host or port, control characters, broken escapes) are
// refused with a cause worded for the user.
#pragma once

#include <string>
#include <string_view>

#include "base/result.h"

namespace crv::net {

struct RequestUrl {
  std::string wire;       // what goes on the wire: scheme://host[:port]/path[?query]
  std::string host;       // host name as written, without port or brackets
  bool is_https = false;  // otherwise http
  bool has_query = false;
  std::string query;  // as written, for keeping it out of messages
};

Result<RequestUrl> ParseRequestUrl(std::string_view text);

// The address to quote in messages: the text as given, cut before its query
// and fragment, since a query may carry credentials.
std::string AddressWithoutQuery(std::string_view text);

}  // namespace crv::net
