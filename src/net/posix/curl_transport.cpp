// The transport of Linux and other POSIX systems: one hop on libcurl, with
// the time limits it is given kept by libcurl's options and, for the TLS
// handshake, by the progress callback.
#include <charconv>
#include <chrono>
#include <memory>
#include <new>
#include <optional>
#include <string_view>

#include "base/text.h"
#include "net/http_status.h"
#include "net/posix/curl_library.h"
#include "net/posix/curl_send.h"
#include "net/transport.h"

namespace crv::net {
namespace {

constexpr long kKeepAliveSeconds = 30;
// The idle limit (net/time_limits.h) is libcurl's rule for a dead
// connection: one that carries less than this for the limit's length.
constexpr long kLowSpeedBytesPerSecond = 1;

// What the callbacks learn during one transfer.
struct Transfer {
  const HopRequest* hop = nullptr;
  HopReceiver* receiver = nullptr;

  std::optional<StatusLine> status;
  HopHead head;
  bool head_sent = false;  // the head of a final answer went to the receiver
  bool stopped = false;    // by the receiver

  // The phase under way and when it began.
  Phase phase = Phase::kConnect;
  std::chrono::steady_clock::time_point phase_start;
  bool handshake_timed_out = false;
  bool out_of_memory = false;
};

// The line's end comes off with the blanks after the text.
std::string_view Trimmed(std::string_view text) {
  return base::TrimRight(base::TrimLeft(text, " \t"), " \t\r\n");
}

std::optional<uint64_t> ParseLength(std::string_view value) {
  uint64_t length = 0;
  const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), length);
  if (value.empty() || error != std::errc() || end != value.data() + value.size()) {
    return std::nullopt;
  }
  return length;
}

// One "Name: value" line.
void OnField(Transfer& transfer, std::string_view line, size_t colon) {
  const std::string_view name = Trimmed(line.substr(0, colon));
  const std::string_view value = Trimmed(line.substr(colon + 1));
  if (base::EqualsIgnoringCase(name, "Content-Length")) {
    transfer.head.content_length = ParseLength(value);
  } else if (base::EqualsIgnoringCase(name, "Content-Encoding")) {
    transfer.head.content_encoding = std::string(value);
  } else if (base::EqualsIgnoringCase(name, "Location")) {
    transfer.head.location = std::string(value);
  }
}

// The end of a head: a final one goes to the receiver, which may end the
// transfer there.
bool OnHeadEnd(Transfer& transfer) {
  if (!transfer.status || transfer.status->code < 200) return true;
  transfer.head.status_code = transfer.status->code;
  transfer.head.status = StatusText(*transfer.status);
  transfer.head_sent = true;
  if (transfer.receiver->Head(transfer.head)) return true;
  transfer.stopped = true;
  return false;
}

size_t OnHeader(char* data, size_t size, size_t count, void* user) {
  auto& transfer = *static_cast<Transfer*>(user);
  const std::string_view line(data, size * count);
  bool go_on = true;
  try {
    if (auto status = ParseStatusLine(line)) {
      transfer.status = std::move(status);
      transfer.head = HopHead{};
      transfer.head_sent = false;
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
  if (!transfer.head_sent) return size * count;
  if (transfer.receiver->Body(std::string_view(data, size * count))) return size * count;
  transfer.stopped = true;
  return 0;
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
  if (now - transfer.phase_start <= transfer.hop->limits.handshake) return false;
  transfer.handshake_timed_out = true;
  return true;
}

int OnProgress(void* user, curl_off_t, curl_off_t, curl_off_t upload_total, curl_off_t uploaded) {
  auto& transfer = *static_cast<Transfer*>(user);
  if (upload_total > 0 && uploaded >= 0) {
    transfer.receiver->Uploaded(static_cast<uint64_t>(uploaded),
                                static_cast<uint64_t>(upload_total));
  }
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

bool Names(const std::vector<Header>& headers, std::string_view name) {
  for (const Header& header : headers) {
    if (base::EqualsIgnoringCase(header.name, name)) return true;
  }
  return false;
}

// The hop's headers, and empty values that keep libcurl from adding its
// own Accept, Expect and Content-Type. Null when memory ran out.
HeaderList HeaderLines(const CurlLibrary* curl, const std::vector<Header>& headers) {
  HeaderList list(nullptr, ListFreer{curl});
  auto add = [&](const std::string& line) {
    curl_slist* grown = curl->slist_append(list.get(), line.c_str());
    if (grown == nullptr) return false;
    list.release();
    list.reset(grown);
    return true;
  };
  bool ok = true;
  for (const Header& header : headers) {
    // libcurl drops "Name:" with nothing after it; "Name;" sends it empty.
    ok &= add(header.value.empty() ? header.name + ";" : header.name + ": " + header.value);
  }
  for (const char* implicit : {"Accept", "Expect", "Content-Type"}) {
    if (!Names(headers, implicit)) ok &= add(std::string(implicit) + ":");
  }
  if (!ok) list.reset();
  return list;
}

// The client defaults: limits, TLS and trust store. Redirects and content
// decoding are the front's (net/http_client.h), not libcurl's.
void SetDefaults(const CurlLibrary* curl, CURL* h, const HopRequest& hop) {
  auto set = curl->easy_setopt;
  set(h, CURLOPT_PROTOCOLS_STR, "http,https");
  set(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(hop.limits.connect.count()));
  set(h, CURLOPT_TCP_KEEPALIVE, 1L);
  set(h, CURLOPT_TCP_KEEPIDLE, kKeepAliveSeconds);
  set(h, CURLOPT_TCP_KEEPINTVL, kKeepAliveSeconds);
  set(h, CURLOPT_LOW_SPEED_LIMIT, kLowSpeedBytesPerSecond);
  set(h, CURLOPT_LOW_SPEED_TIME, static_cast<long>(hop.limits.idle.count()) / 1000);
  set(h, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_2TLS));
  set(h, CURLOPT_SSL_VERIFYPEER, 1L);
  set(h, CURLOPT_SSL_VERIFYHOST, 2L);
  set(h, CURLOPT_PROXY_SSL_VERIFYPEER, 1L);
  set(h, CURLOPT_PROXY_SSL_VERIFYHOST, 2L);
  set(h, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  set(h, CURLOPT_HTTP_CONTENT_DECODING, 0L);

  // A trust store named in the environment replaces the built-in one.
  const auto cert_file = hop.system->GetNonEmptyEnv("SSL_CERT_FILE");
  const auto cert_dir = hop.system->GetNonEmptyEnv("SSL_CERT_DIR");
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

// The address, proxy, headers, method and body.
bool SetRequest(const CurlLibrary* curl, CURL* h, const HopRequest& hop, curl_slist* lines,
                const std::string& wire) {
  auto set = curl->easy_setopt;
  if (set(h, CURLOPT_URL, wire.c_str()) != CURLE_OK) return false;
  // The front chose the proxy; an empty one keeps libcurl from consulting
  // any variable, and an empty NO_PROXY from reading the process's own.
  set(h, CURLOPT_PROXY, hop.proxy != nullptr ? hop.proxy->address.c_str() : "");
  set(h, CURLOPT_NOPROXY, "");
  set(h, CURLOPT_HTTPHEADER, lines);
  if (!hop.with_body) {
    set(h, CURLOPT_CUSTOMREQUEST, hop.method == "GET" ? nullptr : hop.method.c_str());
    set(h, CURLOPT_HTTPGET, 1L);
    return true;
  }
  set(h, CURLOPT_POST, 1L);
  set(h, CURLOPT_CUSTOMREQUEST, hop.method == "POST" ? nullptr : hop.method.c_str());
  set(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(hop.body.size()));
  set(h, CURLOPT_POSTFIELDS, hop.body.data());
  return true;
}

// libcurl's code for an answer header beyond its bound in later versions;
// earlier ones say "out of memory" for it.
constexpr int kCurlTooLarge = 100;

// Why a transfer gave no answer, in words for the user.
std::string FailureCause(const CurlLibrary* curl, const Transfer& transfer, CURLcode code,
                         const char* error_text) {
  if (transfer.out_of_memory) return "out of memory";
  if (transfer.handshake_timed_out) return std::string(kHandshakeTimeoutCause);
  // Once an answer's head is arriving, libcurl runs out of room only for a
  // header line beyond its bound (100 KB).
  const bool in_head = transfer.phase == Phase::kExchange && !transfer.head_sent;
  if (static_cast<int>(code) == kCurlTooLarge || (code == CURLE_OUT_OF_MEMORY && in_head)) {
    return "answer header too large";
  }
  std::string cause = error_text[0] != '\0' ? error_text : curl->easy_strerror(code);
  cause.resize(base::TrimRight(cause, "\r\n").size());
  return cause;
}

class CurlTransport : public Transport {
 public:
  explicit CurlTransport(CurlLoader load) : load_(std::move(load)) {}

  Result<void> Carry(const HopRequest& hop, HopReceiver& receiver) override {
    auto loaded = load_();
    if (!loaded) return std::unexpected(loaded.error());
    const CurlLibrary* curl = *loaded;
    std::unique_ptr<CURL, HandleCloser> handle(curl->easy_init(), HandleCloser{curl});
    if (!handle) return Fail("cannot start a transfer");
    CURL* h = handle.get();
    const HeaderList lines = HeaderLines(curl, hop.headers);
    if (!lines) return Fail("out of memory");

    Transfer transfer;
    transfer.hop = &hop;
    transfer.receiver = &receiver;
    char error_text[CURL_ERROR_SIZE] = {};
    curl->easy_setopt(h, CURLOPT_ERRORBUFFER, error_text);
    curl->easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    SetDefaults(curl, h, hop);
    SetCallbacks(curl, h, transfer);
    const std::string wire = hop.url->wire();
    if (!SetRequest(curl, h, hop, lines.get(), wire)) return Fail("malformed URL");

    transfer.phase_start = std::chrono::steady_clock::now();
    const CURLcode code = curl->easy_perform(h);
    if (code == CURLE_OK || transfer.stopped) return {};
    return Fail(FailureCause(curl, transfer, code, error_text));
  }

 private:
  CurlLoader load_;
};

}  // namespace

Result<HttpResponse> SendWithCurl(const HttpRequest& request, const platform::System& system,
                                  const CurlLoader& load) {
  CurlTransport transport(load);
  return Send(request, transport, system);
}

Transport& SystemTransport() {
  static CurlTransport transport(LoadCurl);
  return transport;
}

}  // namespace crv::net
