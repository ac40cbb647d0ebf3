#include "net/http_client.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <new>
#include <optional>
#include <string_view>

#include "base/text.h"
#include "codec/gzip_reader.h"
#include "net/http_status.h"
#include "net/posix/curl_library.h"
#include "net/posix/curl_send.h"
#include "net/proxy.h"
#include "net/redirect.h"
#include "net/request_front.h"
#include "net/request_url.h"
#include "net/request_words.h"
#include "net/time_limits.h"

namespace crv::net {
namespace {

constexpr long kKeepAliveSeconds = 30;
// The idle limit (net/time_limits.h) is libcurl's rule for a dead
// connection: one that carries less than this for the limit's length.
constexpr long kLowSpeedBytesPerSecond = 1;
// Room made ahead for a body of announced length: enough for any answer
// that is kept whole (push's is bounded by 16 MiB) to grow in a step or
// two, too little for a lying length to matter.
constexpr size_t kReserveWindow = size_t{4} << 20;

// The answer's body as it arrives, unless the observer takes it. An
// announced length only sizes the first room, within kReserveWindow; the
// text grows with the bytes that came.
class BodySink {
 public:
  explicit BodySink(bool keep) : keep_(keep) {}

  void Restart(std::optional<size_t> expected_length) {
    std::string().swap(text_);
    if (keep_ && expected_length) text_.reserve(std::min(*expected_length, kReserveWindow));
  }

  void Append(const char* data, size_t size) {
    if (keep_) text_.append(data, size);
  }

  std::string Take() { return std::move(text_); }

 private:
  bool keep_;
  std::string text_;
};

// What the callbacks learn during one transfer.
struct Transfer {
  explicit Transfer(const HttpRequest& sent)
      : request(&sent), body(!(sent.body_to_observer_only && sent.answer_observer != nullptr)) {}

  const CurlLibrary* curl = nullptr;
  CURL* handle = nullptr;
  const HttpRequest* request;
  bool decoding = false;  // libcurl undoes the content encoding

  std::optional<StatusLine> status;
  std::optional<size_t> content_length;
  bool content_encoded = false;
  std::optional<std::string> location;  // of the head that arrives
  bool head_complete = false;           // the head of a final (not followed) answer
  BodySink body;
  size_t body_size = 0;  // of the final answer, after decoding

  // The phase of the hop under way and when it began.
  Phase phase = Phase::kConnect;
  std::chrono::steady_clock::time_point phase_start;
  bool handshake_timed_out = false;
  bool out_of_memory = false;
  bool too_large = false;
  std::optional<std::string> refused_redirect;  // the cause, when one was

  Hop hop;  // the request on the wire
  int followed = 0;
  std::optional<Hop> next_hop;  // when the answer is a redirect to follow
};

// The line's end comes off with the blanks after the text.
std::string_view Trimmed(std::string_view text) {
  return base::TrimRight(base::TrimLeft(text, " \t"), " \t\r\n");
}

std::optional<size_t> ParseLength(std::string_view value) {
  size_t length = 0;
  if (value.empty()) return std::nullopt;
  for (char c : value) {
    if (c < '0' || c > '9' || length > (SIZE_MAX - 9) / 10) return std::nullopt;
    length = length * 10 + static_cast<size_t>(c - '0');
  }
  return length;
}

// Whether the answer whose head just ended is a redirect that ends this
// transfer: one to follow (next_hop) or one refused (refused_redirect).
bool TakeRedirect(Transfer& transfer) {
  RedirectStep step = NextStep(transfer.hop, transfer.status->code, transfer.location,
                               transfer.followed, transfer.request->redirects);
  switch (step.kind) {
    case RedirectStep::Kind::kAnswer:
      return false;
    case RedirectStep::Kind::kFollow:
      transfer.next_hop = std::move(step.next);
      return true;
    case RedirectStep::Kind::kRefuse:
      transfer.refused_redirect = std::move(step.cause);
      return true;
  }
  return false;
}

// The end of a head. Returns false to stop the transfer: a redirect, which
// the next hop follows (its body is of no use) or which is refused before
// anything is sent there, or a final answer whose announced length is
// already beyond the bound.
bool OnHeadEnd(Transfer& transfer) {
  if (!transfer.status) return true;
  const int code = transfer.status->code;
  if (code < 200) return true;
  if (TakeRedirect(transfer)) return false;
  transfer.head_complete = true;
  const bool length_is_final = !(transfer.decoding && transfer.content_encoded);
  const auto& limit = transfer.request->max_body_size;
  if (limit && length_is_final && transfer.content_length > *limit) {
    transfer.too_large = true;
    return false;
  }
  transfer.body_size = 0;
  transfer.body.Restart(length_is_final ? transfer.content_length : std::nullopt);
  if (AnswerObserver* observer = transfer.request->answer_observer) observer->Head(code);
  return true;
}

// One "Name: value" line.
void OnField(Transfer& transfer, std::string_view line, size_t colon) {
  const std::string_view name = Trimmed(line.substr(0, colon));
  const std::string_view value = Trimmed(line.substr(colon + 1));
  if (base::EqualsIgnoringCase(name, "Content-Length")) {
    transfer.content_length = ParseLength(value);
  } else if (base::EqualsIgnoringCase(name, "Content-Encoding")) {
    transfer.content_encoded = !value.empty() && !base::EqualsIgnoringCase(value, "identity");
  } else if (base::EqualsIgnoringCase(name, "Location")) {
    transfer.location = std::string(value);
  }
}

size_t OnHeader(char* data, size_t size, size_t count, void* user) {
  auto& transfer = *static_cast<Transfer*>(user);
  const std::string_view line(data, size * count);
  bool go_on = true;
  try {
    if (auto status = ParseStatusLine(line)) {
      transfer.status = std::move(status);
      transfer.content_length.reset();
      transfer.content_encoded = false;
      transfer.location.reset();
      transfer.head_complete = false;
    } else if (Trimmed(line).empty()) {
      go_on = OnHeadEnd(transfer);
    } else if (const size_t colon = line.find(':'); colon != std::string_view::npos) {
      OnField(transfer, line, colon);
    }
  } catch (const std::bad_alloc&) {
    transfer.out_of_memory = true;
    return 0;
  }
  return go_on ? size * count : 0;
}

size_t OnBody(char* data, size_t size, size_t count, void* user) {
  auto& transfer = *static_cast<Transfer*>(user);
  transfer.body_size += size * count;
  if (const auto& limit = transfer.request->max_body_size; limit && transfer.body_size > *limit) {
    transfer.too_large = true;
    return 0;
  }
  try {
    transfer.body.Append(data, size * count);
    // An observer that has seen enough ends the transfer; the answer then
    // counts as far as it came, as one whose body broke off.
    AnswerObserver* observer = transfer.request->answer_observer;
    if (observer != nullptr && transfer.head_complete &&
        !observer->Piece(std::string_view(data, size * count))) {
      return 0;
    }
  } catch (const std::exception&) {
    transfer.out_of_memory = true;
    return 0;
  }
  return size * count;
}

// libcurl bounds the connection's set-up, TLS handshake included. Its TLS
// set-up hook runs once the connection stands, right before the handshake,
// which gives the handshake a bound of its own.
CURLcode OnTlsSetUp(CURL*, void*, void* user) {
  auto& transfer = *static_cast<Transfer*>(user);
  transfer.phase = Phase::kHandshake;
  transfer.phase_start = std::chrono::steady_clock::now();
  return CURLE_OK;
}

// Runs once the connection stands (set up or reused), right before the
// request goes out: the exchange begins.
int OnConnectionReady(void* user, char*, char*, int, int) {
  auto& transfer = *static_cast<Transfer*>(user);
  transfer.phase = Phase::kExchange;
  transfer.phase_start = std::chrono::steady_clock::now();
  return CURL_PREREQFUNC_OK;
}

// Whether the handshake under way has run out of time. libcurl itself
// bounds the set-up (handshake included) and the exchange.
bool OutOfTime(Transfer& transfer) {
  if (transfer.phase != Phase::kHandshake) return false;
  const auto now = std::chrono::steady_clock::now();
  if (now - transfer.phase_start <= RequestTimeLimits().handshake) return false;
  transfer.handshake_timed_out = true;
  return true;
}

void ReportUpload(const Transfer& transfer, curl_off_t sent, curl_off_t total) {
  const auto& report = transfer.request->upload_progress;
  if (!report || total <= 0 || sent < 0) return;
  try {
    report(static_cast<uint64_t>(sent), static_cast<uint64_t>(total));
  } catch (const std::exception&) {
    // Only a display: the transfer goes on without it.
  }
}

int OnProgress(void* user, curl_off_t, curl_off_t, curl_off_t upload_total, curl_off_t uploaded) {
  auto& transfer = *static_cast<Transfer*>(user);
  ReportUpload(transfer, uploaded, upload_total);
  return OutOfTime(transfer) ? 1 : 0;
}

struct HandleCloser {
  const CurlLibrary* curl;
  void operator()(CURL* handle) const { curl->easy_cleanup(handle); }
};

struct ListFreer {
  const CurlLibrary* curl;
  void operator()(curl_slist* list) const { curl->slist_free_all(list); }
};

using HeaderList = std::unique_ptr<curl_slist, ListFreer>;

// The caller's headers, and empty values that keep libcurl from adding its
// own Accept, Expect and Content-Type. Null when memory ran out.
HeaderList HeaderLines(const CurlLibrary* curl, const HttpRequest& request) {
  HeaderList list(nullptr, ListFreer{curl});
  auto add = [&](const std::string& line) {
    curl_slist* grown = curl->slist_append(list.get(), line.c_str());
    if (grown == nullptr) return false;
    list.release();
    list.reset(grown);
    return true;
  };
  bool ok = true;
  for (const Header& header : request.headers) {
    // libcurl drops "Name:" with nothing after it; "Name;" sends it empty.
    ok &= add(header.value.empty() ? header.name + ";" : header.name + ": " + header.value);
  }
  for (const char* implicit : {"Accept", "Expect", "Content-Type"}) {
    if (!HasHeader(request, implicit)) ok &= add(std::string(implicit) + ":");
  }
  if (!ok) list.reset();
  return list;
}

// The client defaults: limits, TLS, content decoding and trust store.
// Redirects are followed by the program (see FollowRedirects), not by
// libcurl.
void SetDefaults(const CurlLibrary* curl, CURL* h, bool decoding, const platform::System& system) {
  auto set = curl->easy_setopt;
  set(h, CURLOPT_PROTOCOLS_STR, "http,https");
  const TimeLimits& limits = RequestTimeLimits();
  set(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(limits.connect.count()));
  set(h, CURLOPT_TCP_KEEPALIVE, 1L);
  set(h, CURLOPT_TCP_KEEPIDLE, kKeepAliveSeconds);
  set(h, CURLOPT_TCP_KEEPINTVL, kKeepAliveSeconds);
  set(h, CURLOPT_LOW_SPEED_LIMIT, kLowSpeedBytesPerSecond);
  set(h, CURLOPT_LOW_SPEED_TIME, static_cast<long>(limits.idle.count()) / 1000);
  set(h, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_2TLS));
  set(h, CURLOPT_SSL_VERIFYPEER, 1L);
  set(h, CURLOPT_SSL_VERIFYHOST, 2L);
  set(h, CURLOPT_PROXY_SSL_VERIFYPEER, 1L);
  set(h, CURLOPT_PROXY_SSL_VERIFYHOST, 2L);
  set(h, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  if (decoding) {
    // A caller's own Accept-Encoding takes the place of the one this
    // would add, and still goes out as written.
    set(h, CURLOPT_ACCEPT_ENCODING, "gzip");
  } else {
    // The caller's own Accept-Encoding goes out as written and its answer
    // is handed back as it came.
    set(h, CURLOPT_HTTP_CONTENT_DECODING, 0L);
  }

  // A trust store named in the environment replaces the built-in one.
  const auto cert_file = system.GetNonEmptyEnv("SSL_CERT_FILE");
  const auto cert_dir = system.GetNonEmptyEnv("SSL_CERT_DIR");
  if (cert_file || cert_dir) {
    set(h, CURLOPT_CAINFO, cert_file ? cert_file->c_str() : nullptr);
    set(h, CURLOPT_CAPATH, cert_dir ? cert_dir->c_str() : nullptr);
  }
}

void SetCallbacks(const CurlLibrary* curl, CURL* h, Transfer& transfer) {
  auto set = curl->easy_setopt;
  set(h, CURLOPT_HEADERFUNCTION, &OnHeader);
  set(h, CURLOPT_HEADERDATA, &transfer);
  set(h, CURLOPT_WRITEFUNCTION, &OnBody);
  set(h, CURLOPT_WRITEDATA, &transfer);
  set(h, CURLOPT_XFERINFOFUNCTION, &OnProgress);
  set(h, CURLOPT_XFERINFODATA, &transfer);
  set(h, CURLOPT_NOPROGRESS, 0L);
  // Not every TLS back end offers the hook; the connection bound still holds.
  set(h, CURLOPT_SSL_CTX_FUNCTION, &OnTlsSetUp);
  set(h, CURLOPT_SSL_CTX_DATA, &transfer);
  set(h, CURLOPT_PREREQFUNCTION, &OnConnectionReady);
  set(h, CURLOPT_PREREQDATA, &transfer);
}

// Why a transfer gave no answer, in words for the user.
std::string FailureCause(const Transfer& transfer, CURLcode code, const char* error_text) {
  if (transfer.out_of_memory) return "out of memory";
  if (transfer.too_large) return codec::TooLargeCause(*transfer.request->max_body_size);
  if (transfer.refused_redirect) return *transfer.refused_redirect;
  if (transfer.handshake_timed_out) return std::string(kHandshakeTimeoutCause);
  if (code == CURLE_OK) return "no answer";
  std::string cause = error_text[0] != '\0' ? error_text : transfer.curl->easy_strerror(code);
  cause.resize(base::TrimRight(cause, "\r\n").size());
  return cause;
}

// One hop's settings: address, proxy, headers, method and body. The
// proxy is chosen for each hop's own scheme and host.
bool SetHop(const CurlLibrary* curl, CURL* h, const HttpRequest& request, const Hop& hop,
            curl_slist* header_lines, const platform::System& system) {
  auto set = curl->easy_setopt;
  const auto url = ParseRequestUrl(hop.url);
  if (!url || set(h, CURLOPT_URL, url->wire.c_str()) != CURLE_OK) return false;
  // Proxies come from the variables named for the address's scheme only;
  // an empty proxy keeps libcurl from consulting any other variable, and an
  // empty NO_PROXY from reading the process's own in place of the one the
  // system names. libcurl matches NO_PROXY by its own rules (see
  // net/proxy.h).
  const ProxyEnvironment proxy = ReadProxyEnvironment(url->is_https, system);
  set(h, CURLOPT_PROXY, proxy.proxy ? proxy.proxy->c_str() : "");
  set(h, CURLOPT_NOPROXY, proxy.no_proxy ? proxy.no_proxy->c_str() : "");
  set(h, CURLOPT_HTTPHEADER, header_lines);
  if (!hop.with_body) {
    set(h, CURLOPT_POSTFIELDS, nullptr);
    set(h, CURLOPT_CUSTOMREQUEST, hop.method == "GET" ? nullptr : hop.method.c_str());
    set(h, CURLOPT_HTTPGET, 1L);
    return true;
  }
  set(h, CURLOPT_POST, 1L);
  set(h, CURLOPT_CUSTOMREQUEST, hop.method == "POST" ? nullptr : hop.method.c_str());
  set(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
  set(h, CURLOPT_POSTFIELDS, request.body.data());
  return true;
}

// Sends the request and follows its redirects by the program's rules
// (net/redirect.h), one transfer per hop on the same handle, so that a
// connection to the same server serves the next hop. Returns the code of
// the last transfer, or nothing when a hop could not be set.
std::optional<CURLcode> FollowRedirects(const CurlLibrary* curl, CURL* h, Transfer& transfer,
                                        curl_slist* header_lines, const platform::System& system) {
  transfer.hop = {transfer.request->url, transfer.request->method, true};
  for (transfer.followed = 0;; ++transfer.followed) {
    if (!SetHop(curl, h, *transfer.request, transfer.hop, header_lines, system)) {
      return std::nullopt;
    }
    transfer.phase = Phase::kConnect;
    transfer.phase_start = std::chrono::steady_clock::now();
    transfer.status.reset();
    transfer.next_hop.reset();
    const CURLcode code = curl->easy_perform(h);
    if (!transfer.next_hop) return code;
    transfer.hop = std::move(*transfer.next_hop);
  }
}

// One transfer of a checked request; the error is the bare cause.
Result<HttpResponse> Perform(const CurlLibrary* curl, const HttpRequest& request,
                             const platform::System& system) {
  std::unique_ptr<CURL, HandleCloser> handle(curl->easy_init(), HandleCloser{curl});
  if (!handle) return Fail("cannot start a transfer");
  CURL* h = handle.get();
  const HeaderList header_list = HeaderLines(curl, request);
  if (!header_list) return Fail("out of memory");

  Transfer transfer(request);
  transfer.curl = curl;
  transfer.handle = h;
  transfer.decoding = !HasHeader(request, "Accept-Encoding") || request.decode_gzip;

  char error_text[CURL_ERROR_SIZE] = {};
  curl->easy_setopt(h, CURLOPT_ERRORBUFFER, error_text);
  curl->easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  SetDefaults(curl, h, transfer.decoding, system);
  SetCallbacks(curl, h, transfer);

  const std::optional<CURLcode> performed =
      FollowRedirects(curl, h, transfer, header_list.get(), system);
  if (!performed) return Fail("malformed URL");
  const CURLcode code = *performed;
  // An answer whose head arrived counts even when its body broke off: the
  // caller gets what came, as a reader that stops early would.
  const bool refused = transfer.out_of_memory || transfer.too_large || transfer.refused_redirect;
  if ((code == CURLE_OK || transfer.head_complete) && !refused && transfer.status) {
    HttpResponse response;
    response.status_code = transfer.status->code;
    response.status = StatusText(*transfer.status);
    response.body = transfer.body.Take();
    return response;
  }
  return Fail(FailureCause(transfer, code, error_text));
}

}  // namespace

Result<HttpResponse> SendWithCurl(const HttpRequest& request, const platform::System& system,
                                  const CurlLoader& load) {
  auto url = CheckRequest(request);
  if (!url) return RequestFailure(request, url.error().message);
  auto loaded = load();
  if (!loaded) return RequestFailure(request, loaded.error().message);
  auto answer = Perform(*loaded, request, system);
  if (!answer) return RequestFailure(request, std::move(answer.error().message));
  return answer;
}

Result<HttpResponse> Send(const HttpRequest& request, const platform::System& system) {
  return SendWithCurl(request, system, LoadCurl);
}

}  // namespace crv::net
