// What carries one hop of a request on the wire, under the HTTP front
// (net/http_client.h), which keeps every rule of a request: redirects,
// proxy choice, the body bound, gzip, the observer, upload progress and the
// wording of failures. A transport sends one request to one address,
// through the proxy it is given or none, within the time limits it is
// given, and tells what came back as it comes: how far the upload went, the
// answer's head, its body's bytes as they arrived (no content encoding
// undone). Each system has one (libcurl here, WinHTTP on Windows); tests
// have a fake (net/testing/fake_transport.h).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "net/http_client.h"
#include "net/proxy.h"
#include "net/time_limits.h"
#include "net/url.h"
#include "platform/system.h"

namespace crv::net {

struct HopRequest {
  const Url* url = nullptr;
  std::string method;
  // The caller's headers, then any the front adds, in the order they go out.
  std::vector<Header> headers;
  bool with_body = true;  // false: a GET or HEAD without any body
  std::string_view body;
  const ProxyAddress* proxy = nullptr;  // none: straight to the server
  TimeLimits limits;
  // Where the transport reads the settings only it uses (the trust store).
  const platform::System* system = nullptr;
};

// The head of a final answer (1xx heads are the transport's own business).
struct HopHead {
  int status_code = 0;
  std::string status;  // "404 Not Found" (see StatusText)
  std::optional<uint64_t> content_length;
  std::optional<std::string> content_encoding;
  std::optional<std::string> location;
};

// Told what a hop brings, on the thread that called Carry.
class HopReceiver {
 public:
  virtual ~HopReceiver() = default;
  // Bytes of the body sent so far, of `total`, now and then.
  virtual void Uploaded(uint64_t sent, uint64_t total) = 0;
  // False ends the hop here (Carry then succeeds).
  virtual bool Head(const HopHead& head) = 0;
  // The next bytes of the body as they came; false ends the hop here.
  virtual bool Body(std::string_view bytes) = 0;
};

class Transport {
 public:
  virtual ~Transport() = default;
  // Carries one hop. Succeeds when the answer ended, or the receiver ended
  // it; otherwise fails with the cause in words for the user (a body that
  // breaks off after its head fails too: the front decides what counts).
  virtual Result<void> Carry(const HopRequest& hop, HopReceiver& receiver) = 0;
};

// This system's transport, made when first asked for; it lives as long as
// the program.
Transport& SystemTransport();

}  // namespace crv::net
