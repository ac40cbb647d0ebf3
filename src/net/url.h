// The one address type of the HTTP front, its redirects, its proxies and
// both transports. An address is read by the usual URL rules before anything
// is sent: "?" starts the query, "#" a fragment that is never sent, and
// characters a path or query cannot hold are percent-encoded. Addresses that
// cannot form a request (bad scheme, host or port, user information,
// control characters, broken escapes) are refused with a cause worded for
// the user.
#pragma once

#include <string>
#include <string_view>

#include "base/result.h"

namespace crv::net {

// A Location read against the address that gave it (see Url::Resolve).
struct Location {
  // The absolute address to ask next: scheme://authority/path?query, the
  // fragment and any user information dropped. It need not be one that
  // Url::Parse takes (another scheme, no host, a broken port).
  std::string address;
  // The address for messages: without query or fragment, control
  // characters, blanks and quotes percent-encoded.
  std::string shown;
};

class Url {
 public:
  // A request address, or why it cannot be one.
  static Result<Url> Parse(std::string_view text);

  bool is_https() const { return is_https_; }
  const std::string& scheme() const { return scheme_; }  // "http" or "https", lower case
  const std::string& host() const { return host_; }      // as written, without brackets
  int port() const { return port_; }                     // as written, else the scheme's default
  // host[:port] as written, brackets kept.
  const std::string& authority() const { return authority_; }
  bool has_query() const { return has_query_; }
  const std::string& query() const { return query_; }  // as written, for masking

  // What goes on the wire: scheme://authority/path[?query], escaped.
  std::string wire() const;
  // The path and query as the request line carries them: "/a%20b?q".
  std::string target() const;

  // Same scheme, host (letter case aside) and port (a missing port counts
  // as the scheme's default).
  bool SameOrigin(const Url& other) const;

  // `location` (the trimmed value of a Location header of an answer to
  // this address) read against it: a scheme followed by any number of
  // slashes is absolute, "//" names another host under the same scheme,
  // anything else is relative (RFC 3986, 5.2).
  Location Resolve(std::string_view location) const;

 private:
  Url() = default;

  bool is_https_ = false;
  std::string scheme_;
  std::string host_;
  int port_ = 0;
  std::string authority_;
  std::string raw_path_;  // as written, for resolving against
  std::string path_;      // escaped; "/" at least
  bool has_query_ = false;
  std::string query_;
  std::string escaped_query_;
};

// The address to quote in messages: the text as given, cut before its query
// and fragment, since a query may carry credentials. For any text, an
// address or not.
std::string AddressWithoutQuery(std::string_view text);

}  // namespace crv::net
