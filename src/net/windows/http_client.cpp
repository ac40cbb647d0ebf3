// The HTTP(S) client of the Windows build, on the system's WinHTTP, so that
// the Windows certificate store and TLS stack are used. Same defaults and
// error texts as the client of the other systems (see net/http_client.h).
#include "net/http_client.h"

#include <windows.h>
// After windows.h, which it needs.
#include <winhttp.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "base/text.h"
#include "codec/gzip_reader.h"
#include "net/http_status.h"
#include "net/proxy.h"
#include "net/redirect.h"
#include "net/request_front.h"
#include "net/request_url.h"
#include "net/request_words.h"
#include "net/time_limits.h"
#include "platform/windows/wide.h"

#ifndef WINHTTP_OPTION_TCP_KEEPALIVE
#define WINHTTP_OPTION_TCP_KEEPALIVE 152
#endif

namespace crv::net {
namespace {

constexpr DWORD kKeepAliveMs = 30000;
// How often a request asked to be sent again (for a proxy's
// authentication) is sent again.
constexpr DWORD kMaxResends = 10;

using UploadProgress = decltype(HttpRequest::upload_progress);

struct TcpKeepAlive {
  ULONG on;
  ULONG time_ms;
  ULONG interval_ms;
};

// A proxy's parts as WinHTTP takes them.
struct Proxy {
  std::wstring server;
  std::wstring user;
  std::wstring password;
};

std::optional<Proxy> WideProxy(const std::optional<ProxyAddress>& address) {
  if (!address) return std::nullopt;
  return Proxy{platform::Widen(address->server), platform::Widen(address->user),
               platform::Widen(address->password)};
}

// WinHTTP's own error texts live in winhttp.dll.
std::string WinHttpErrorText(DWORD code) {
  switch (code) {
    case ERROR_WINHTTP_NAME_NOT_RESOLVED:
      return "no such host";
    case ERROR_WINHTTP_CANNOT_CONNECT:
      return "connection refused";
    case ERROR_WINHTTP_TIMEOUT:
      return "timeout";
    case ERROR_WINHTTP_CONNECTION_ERROR:
      return "connection reset";
    case ERROR_WINHTTP_SECURE_FAILURE:
      return "tls: the server's certificate or the secure connection was refused";
    case ERROR_WINHTTP_REDIRECT_FAILED:
      return TooManyRedirectsCause();
    case ERROR_WINHTTP_INVALID_SERVER_RESPONSE:
      return "malformed HTTP response";
    case ERROR_WINHTTP_UNRECOGNIZED_SCHEME:
      return "unsupported protocol scheme";
    default:
      break;
  }
  wchar_t* buffer = nullptr;
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_IGNORE_INSERTS,
      GetModuleHandleW(L"winhttp.dll"), code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::string text;
  if (length != 0 && buffer != nullptr) text = platform::Narrow(std::wstring_view(buffer, length));
  if (buffer != nullptr) LocalFree(buffer);
  text.resize(base::TrimRight(text, "\r\n ").size());
  if (text.empty()) return platform::SystemErrorText(code);
  return text;
}

std::string CertificateFailureText(DWORD flags) {
  if (flags & WINHTTP_CALLBACK_STATUS_FLAG_INVALID_CA) {
    return "tls: certificate signed by unknown authority";
  }
  if (flags & WINHTTP_CALLBACK_STATUS_FLAG_CERT_CN_INVALID) {
    return "tls: certificate is not valid for this host name";
  }
  if (flags & WINHTTP_CALLBACK_STATUS_FLAG_CERT_DATE_INVALID) {
    return "tls: certificate has expired or is not yet valid";
  }
  if (flags & WINHTTP_CALLBACK_STATUS_FLAG_CERT_REVOKED) return "tls: certificate was revoked";
  return "tls: the server's certificate was refused";
}

class InternetHandle {
 public:
  explicit InternetHandle(HINTERNET handle = nullptr) : handle_(handle) {}
  ~InternetHandle() { Close(); }
  InternetHandle(const InternetHandle&) = delete;
  InternetHandle& operator=(const InternetHandle&) = delete;
  InternetHandle(InternetHandle&& other) noexcept : handle_(other.handle_) {
    other.handle_ = nullptr;
  }
  HINTERNET get() const { return handle_; }
  explicit operator bool() const { return handle_ != nullptr; }
  void Close() {
    if (handle_ != nullptr) WinHttpCloseHandle(handle_);
    handle_ = nullptr;
  }
  void Reset(HINTERNET handle) {
    Close();
    handle_ = handle;
  }

 private:
  HINTERNET handle_;
};

// The phases of one request (see net/time_limits.h) and their deadlines,
// shared by the request, the thread that watches it and the thread that
// sets its connection up.
struct PhaseClock {
  std::mutex mutex;
  std::condition_variable changed;
  bool handshake_follows_connection = false;
  Phase phase = Phase::kConnect;
  std::chrono::steady_clock::time_point start;
  std::chrono::steady_clock::time_point set_up_deadline;
  std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::time_point::max();
  std::chrono::steady_clock::time_point timed_out_at;
  bool timed_out = false;
  bool stopped = false;
  DWORD secure_failure = 0;  // WINHTTP_CALLBACK_STATUS_FLAG_* bits

  void Connected() {
    std::lock_guard lock(mutex);
    if (phase != Phase::kConnect || !handshake_follows_connection) return;
    phase = Phase::kHandshake;
    deadline =
        std::min(set_up_deadline, std::chrono::steady_clock::now() + RequestTimeLimits().handshake);
    changed.notify_all();
  }
  void Sending() {
    std::lock_guard lock(mutex);
    phase = Phase::kExchange;
    deadline = std::chrono::steady_clock::now() + RequestTimeLimits().idle;
    changed.notify_all();
  }
  void Moved() {
    std::lock_guard lock(mutex);
    if (phase != Phase::kExchange) return;
    deadline = std::chrono::steady_clock::now() + RequestTimeLimits().idle;
    changed.notify_all();
  }
  void SecureFailure(DWORD flags) {
    std::lock_guard lock(mutex);
    secure_failure |= flags;
  }
};

// A request handle and the watch over its phases. A thread waits for the
// deadline of the phase under way and, once it passes, closes the handle,
// which ends whatever WinHTTP call is blocked on it. The set-up runs from
// the start of the request, the handshake from the TCP connection (where
// the system reports it before the handshake, and without a proxy, whose
// tunnel counts as set-up), the exchange from the request going out, its
// deadline put off each time bytes move.
//
// Not every WinHTTP gives up a call blocked on a handle when it closes
// (Wine's does not, in a TLS handshake or waiting for an answer), so the
// calls that set the connection up, send the head and wait for the
// answer's head run on a thread of their own: once the deadline has passed
// and the handle is closed, the request ends, and the call is left to end
// on its own. It touches nothing of the caller's. WinHTTP's own limits,
// set to the same lengths, end the others (writing the body, reading the
// answer's).
class WatchedRequest {
 public:
  WatchedRequest(HINTERNET handle, bool handshake_follows_connection)
      : handle_(handle), clock_(std::make_shared<PhaseClock>()) {
    clock_->handshake_follows_connection = handshake_follows_connection;
  }
  ~WatchedRequest() {
    {
      std::lock_guard lock(clock_->mutex);
      clock_->stopped = true;
    }
    clock_->changed.notify_all();
    if (watch_.joinable()) watch_.join();
    if (!closed_) {
      WinHttpSetStatusCallback(handle_, nullptr, 0, 0);
      WinHttpCloseHandle(handle_);
    }
  }
  WatchedRequest(const WatchedRequest&) = delete;
  WatchedRequest& operator=(const WatchedRequest&) = delete;

  HINTERNET get() const { return handle_; }
  // What the status callback is given: it lives as long as any thread
  // that may still see a callback.
  PhaseClock* clock() const { return clock_.get(); }

  // Starts the set-up and sends the request's head, announcing a body of
  // `length` bytes; the error is WinHTTP's code, or ERROR_WINHTTP_TIMEOUT
  // for a call given up on.
  DWORD Send(DWORD length) {
    {
      std::lock_guard lock(clock_->mutex);
      clock_->phase = Phase::kConnect;
      clock_->start = std::chrono::steady_clock::now();
      clock_->set_up_deadline = clock_->start + RequestTimeLimits().connect;
      clock_->deadline = clock_->set_up_deadline;
    }
    clock_->changed.notify_all();
    if (!watch_.joinable()) watch_ = std::thread([this] { Watch(); });
    return RunAlone([length](HINTERNET h) {
      return WinHttpSendRequest(h, WINHTTP_NO_ADDITIONAL_HEADERS, 0, WINHTTP_NO_REQUEST_DATA, 0,
                                length, 0);
    });
  }

  // Waits for the head of the answer.
  DWORD Receive() {
    return RunAlone([](HINTERNET h) { return WinHttpReceiveResponse(h, nullptr); });
  }

  void Moved() { clock_->Moved(); }
  DWORD SecureFailureFlags() {
    std::lock_guard lock(clock_->mutex);
    return clock_->secure_failure;
  }
  bool TimedOut() {
    std::lock_guard lock(clock_->mutex);
    return clock_->timed_out;
  }
  // The phase under way, or the one that ran out.
  Phase CurrentPhase() {
    std::lock_guard lock(clock_->mutex);
    return clock_->phase;
  }
  // How long since the request started, up to the end of the phase that
  // ran out.
  std::chrono::milliseconds Elapsed() {
    std::lock_guard lock(clock_->mutex);
    const auto end = clock_->timed_out ? clock_->timed_out_at : std::chrono::steady_clock::now();
    return std::chrono::duration_cast<std::chrono::milliseconds>(end - clock_->start);
  }

 private:
  static constexpr auto kGiveUpGrace = std::chrono::milliseconds(500);

  // Runs `call` on the handle on a thread of its own and returns its
  // error; once the watch has closed the handle, waits a moment for it and
  // then gives up on it with ERROR_WINHTTP_TIMEOUT. `call` must hold
  // nothing of the caller's. The thread is joined whenever its call ends in
  // time, so that no thread of a request outlives it but one given up on:
  // under Wine a thread still ending while the process exits makes the
  // system print errors of its own.
  template <typename Call>
  DWORD RunAlone(Call call) {
    struct Outcome {
      bool done = false;
      DWORD error = ERROR_SUCCESS;
    };
    auto outcome = std::make_shared<Outcome>();
    {
      std::lock_guard lock(clock_->mutex);
      if (clock_->timed_out) return ERROR_WINHTTP_TIMEOUT;
    }
    std::thread worker([clock = clock_, outcome, h = handle_, call] {
      const DWORD error = call(h) ? ERROR_SUCCESS : GetLastError();
      std::lock_guard lock(clock->mutex);
      outcome->done = true;
      outcome->error = error;
      clock->changed.notify_all();
    });
    std::unique_lock lock(clock_->mutex);
    for (;;) {
      if (outcome->done) {
        const DWORD error = outcome->error;
        lock.unlock();
        worker.join();
        return error;
      }
      if (clock_->timed_out) {
        if (!clock_->changed.wait_until(lock, clock_->timed_out_at + kGiveUpGrace,
                                        [&outcome] { return outcome->done; })) {
          lock.unlock();
          worker.detach();
          return ERROR_WINHTTP_TIMEOUT;
        }
        continue;
      }
      clock_->changed.wait(lock);
    }
  }

  void Watch() {
    PhaseClock& clock = *clock_;
    std::unique_lock lock(clock.mutex);
    while (!clock.stopped) {
      const auto deadline = clock.deadline;
      if (clock.changed.wait_until(lock, deadline) != std::cv_status::timeout) continue;
      const auto now = std::chrono::steady_clock::now();
      if (clock.stopped || clock.deadline != deadline || now < deadline) continue;
      // The set-up's own limit, when it is the one that passed, names it.
      if (clock.phase == Phase::kHandshake && now >= clock.set_up_deadline) {
        clock.phase = Phase::kConnect;
      }
      clock.timed_out = true;
      clock.timed_out_at = now;
      closed_ = true;
      break;
    }
    const bool close = clock.timed_out;
    lock.unlock();
    // Outside the lock: the status callback may run while the handle closes.
    if (close) {
      WinHttpCloseHandle(handle_);
      clock.changed.notify_all();
    }
  }

  HINTERNET handle_;
  std::shared_ptr<PhaseClock> clock_;
  bool closed_ = false;  // by the watch; read once its thread has ended
  std::thread watch_;
};

void CALLBACK OnStatus(HINTERNET, DWORD_PTR context, DWORD status, LPVOID info, DWORD info_size) {
  auto* watch = reinterpret_cast<PhaseClock*>(context);
  if (watch == nullptr) return;
  switch (status) {
    case WINHTTP_CALLBACK_STATUS_SECURE_FAILURE:
      if (info != nullptr && info_size >= sizeof(DWORD)) {
        watch->SecureFailure(*static_cast<DWORD*>(info));
      }
      break;
    case WINHTTP_CALLBACK_STATUS_CONNECTED_TO_SERVER:
      watch->Connected();
      break;
    case WINHTTP_CALLBACK_STATUS_SENDING_REQUEST:
      watch->Sending();
      break;
    case WINHTTP_CALLBACK_STATUS_REQUEST_SENT:
    case WINHTTP_CALLBACK_STATUS_RESPONSE_RECEIVED:
      watch->Moved();
      break;
    default:
      break;
  }
}

std::optional<std::wstring> QueryText(HINTERNET request, DWORD what) {
  DWORD size = 0;
  WinHttpQueryHeaders(request, what, WINHTTP_HEADER_NAME_BY_INDEX, WINHTTP_NO_OUTPUT_BUFFER, &size,
                      WINHTTP_NO_HEADER_INDEX);
  if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || size == 0) return std::nullopt;
  std::wstring text(size / sizeof(wchar_t), L'\0');
  if (!WinHttpQueryHeaders(request, what, WINHTTP_HEADER_NAME_BY_INDEX, text.data(), &size,
                           WINHTTP_NO_HEADER_INDEX)) {
    return std::nullopt;
  }
  text.resize(size / sizeof(wchar_t));
  return text;
}

// A request sent and the head of its answer. The request closes before its
// connection, the connection before its session.
struct Exchange {
  InternetHandle session;
  InternetHandle connection;
  std::unique_ptr<WatchedRequest> request;
  StatusLine status;
  std::optional<std::wstring> encoding;
  std::optional<std::wstring> location;
};

// The session, with the client's limits, and the proxy when one applies.
HINTERNET OpenSession(const std::optional<Proxy>& proxy) {
  HINTERNET session = WinHttpOpen(
      nullptr, proxy ? WINHTTP_ACCESS_TYPE_NAMED_PROXY : WINHTTP_ACCESS_TYPE_NO_PROXY,
      proxy ? proxy->server.c_str() : WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0);
  if (session == nullptr) return nullptr;
  // The program's own watch (WatchedRequest) keeps the limits; WinHTTP's
  // are a second line, and end the request with the same cause.
  const TimeLimits& limits = RequestTimeLimits();
  WinHttpSetTimeouts(session, 0, static_cast<int>(limits.connect.count()),
                     static_cast<int>(limits.idle.count()), static_cast<int>(limits.idle.count()));
  DWORD answer_wait = static_cast<DWORD>(limits.idle.count());
  WinHttpSetOption(session, WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &answer_wait,
                   sizeof answer_wait);
  // Offered where the system has it; older systems speak HTTP/1.1 only.
  DWORD protocols = WINHTTP_PROTOCOL_FLAG_HTTP2;
  WinHttpSetOption(session, WINHTTP_OPTION_ENABLE_HTTP_PROTOCOL, &protocols, sizeof protocols);
  TcpKeepAlive keep_alive{1, kKeepAliveMs, kKeepAliveMs};
  WinHttpSetOption(session, WINHTTP_OPTION_TCP_KEEPALIVE, &keep_alive, sizeof keep_alive);
  return session;
}

// Only the headers the caller asked for, besides Host, Content-Length and
// the connection's own; gzip is asked for unless the caller set an
// Accept-Encoding of its own.
std::wstring HeaderBlock(const HttpRequest& request) {
  std::wstring headers;
  for (const Header& header : request.headers) {
    headers += platform::Widen(header.name + ": " + header.value + "\r\n");
  }
  if (!HasHeader(request, "Accept-Encoding")) headers += L"Accept-Encoding: gzip\r\n";
  return headers;
}

// The body goes out in pieces of this size, so that its progress can be told
// and each piece counts as bytes moved.
constexpr DWORD kUploadPiece = 64 * 1024;

// Sends the request with its body, piece by piece, and waits for the head
// of its answer; the error is WinHTTP's code. WinHTTP asks for the whole
// request again when it needs the body once more (a proxy's
// authentication).
DWORD SendAndReceive(WatchedRequest& request, std::string_view body,
                     const UploadProgress& progress) {
  HINTERNET h = request.get();
  const DWORD length = static_cast<DWORD>(body.size());
  for (DWORD attempt = 0;; ++attempt) {
    if (const DWORD error = request.Send(length); error != ERROR_SUCCESS) return error;
    for (DWORD sent = 0; sent < length;) {
      const DWORD piece = std::min(kUploadPiece, length - sent);
      DWORD written = 0;
      if (!WinHttpWriteData(h, body.data() + sent, piece, &written) || written == 0) {
        return GetLastError();
      }
      request.Moved();
      sent += written;
      if (!progress) continue;
      try {
        progress(sent, length);
      } catch (const std::exception&) {
        // Only a display: the transfer goes on without it.
      }
    }
    const DWORD error = request.Receive();
    if (error == ERROR_SUCCESS) {
      request.Moved();
      return ERROR_SUCCESS;
    }
    if (error != ERROR_WINHTTP_RESEND_REQUEST || attempt == kMaxResends) return error;
  }
}

// The host and port the connection goes to: the proxy's when one is used.
struct Peer {
  std::string host;
  int port = 0;
};

// The cause for a request whose phase ran out of time, by the program's
// watch or by WinHTTP's own limits.
std::string TimeoutCause(WatchedRequest& request, const Peer& peer) {
  switch (request.CurrentPhase()) {
    case Phase::kConnect:
      return ConnectTimeoutCause(peer.host, peer.port, request.Elapsed());
    case Phase::kHandshake:
      return std::string(kHandshakeTimeoutCause);
    case Phase::kExchange:
      break;
  }
  return IdleTimeoutCause(RequestTimeLimits().idle);
}

// Whether WinHTTP gave up a call on its own limits. Its limits end a call
// with its own code, or (Wine's) with the socket's WSAETIMEDOUT, whichever
// of them and the program's watch comes first; the cause is the phase's
// either way.
bool IsTimeout(DWORD error) { return error == ERROR_WINHTTP_TIMEOUT || error == WSAETIMEDOUT; }

// Sends the request and waits for the head of its answer, its phases
// watched.
Result<void> Transmit(WatchedRequest& request, const Peer& peer, std::string_view body,
                      const UploadProgress& progress) {
  HINTERNET h = request.get();
  WinHttpSetStatusCallback(
      h, &OnStatus,
      WINHTTP_CALLBACK_FLAG_CONNECT_TO_SERVER | WINHTTP_CALLBACK_FLAG_SEND_REQUEST |
          WINHTTP_CALLBACK_FLAG_RECEIVE_RESPONSE | WINHTTP_CALLBACK_FLAG_SECURE_FAILURE,
      0);
  DWORD_PTR context = reinterpret_cast<DWORD_PTR>(request.clock());
  WinHttpSetOption(h, WINHTTP_OPTION_CONTEXT_VALUE, &context, sizeof context);
  const DWORD error = SendAndReceive(request, body, progress);
  if (error == ERROR_SUCCESS) return {};
  if (request.TimedOut() || IsTimeout(error)) return Fail(TimeoutCause(request, peer));
  if (const DWORD flags = request.SecureFailureFlags(); flags != 0) {
    return Fail(CertificateFailureText(flags));
  }
  return Fail(WinHttpErrorText(error));
}

Result<void> ReadHead(Exchange& exchange) {
  HINTERNET h = exchange.request->get();
  DWORD code = 0;
  DWORD code_size = sizeof code;
  if (!WinHttpQueryHeaders(h, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                           WINHTTP_HEADER_NAME_BY_INDEX, &code, &code_size,
                           WINHTTP_NO_HEADER_INDEX)) {
    return Fail(WinHttpErrorText(GetLastError()));
  }
  exchange.status = StatusLine{static_cast<int>(code), ""};
  if (auto reason = QueryText(h, WINHTTP_QUERY_STATUS_TEXT)) {
    exchange.status.reason = platform::Narrow(*reason);
  }
  exchange.encoding = QueryText(h, WINHTTP_QUERY_CONTENT_ENCODING);
  exchange.location = QueryText(h, WINHTTP_QUERY_LOCATION);
  return {};
}

// Where a request goes, in WinHTTP's terms.
struct WireTarget {
  std::wstring host;
  INTERNET_PORT port = 0;
  std::wstring object;  // path and query
  bool secure = false;
};

Result<WireTarget> TargetOf(std::string_view address) {
  auto url = ParseRequestUrl(address);
  if (!url) return std::unexpected(url.error());
  // The parts of the address as they go on the wire.
  const std::wstring wire = platform::Widen(url->wire);
  URL_COMPONENTS parts{};
  parts.dwStructSize = sizeof parts;
  parts.dwHostNameLength = static_cast<DWORD>(-1);
  parts.dwUrlPathLength = static_cast<DWORD>(-1);
  parts.dwExtraInfoLength = static_cast<DWORD>(-1);
  if (!WinHttpCrackUrl(wire.c_str(), static_cast<DWORD>(wire.size()), 0, &parts)) {
    return Fail(WinHttpErrorText(GetLastError()));
  }
  WireTarget target;
  target.host.assign(parts.lpszHostName, parts.dwHostNameLength);
  target.port = parts.nPort;
  target.object.assign(parts.lpszUrlPath, parts.dwUrlPathLength);
  target.object.append(parts.lpszExtraInfo, parts.dwExtraInfoLength);
  if (target.object.empty()) target.object = L"/";
  target.secure = url->is_https;
  return target;
}

// The peer of a connection: the proxy's address when one is used.
Peer PeerOf(const std::optional<ProxyAddress>& proxy, const WireTarget& target,
            const RequestUrl& url) {
  if (!proxy) return {url.host, target.port};
  std::string_view server = proxy->server;
  Peer peer{std::string(server), 80};
  const size_t colon = server.rfind(':');
  if (colon != std::string_view::npos && server.find(']', colon) == std::string_view::npos) {
    peer.host = std::string(server.substr(0, colon));
    peer.port = std::atoi(std::string(server.substr(colon + 1)).c_str());
  }
  if (peer.host.size() > 1 && peer.host.front() == '[') {
    peer.host = peer.host.substr(1, peer.host.size() - 2);
  }
  return peer;
}

// One request and the head of its answer; a redirect is handed back, not
// followed. The proxy is chosen for this request's own address.
Result<Exchange> SendHop(const HttpRequest& request, const Hop& hop,
                         const platform::System& system) {
  auto url = ParseRequestUrl(hop.url);
  if (!url) return std::unexpected(url.error());
  auto target = TargetOf(hop.url);
  if (!target) return std::unexpected(target.error());
  const std::optional<ProxyAddress> proxy_address =
      ProxyFor(ReadProxyEnvironment(url->is_https, system), url->host);
  const std::optional<Proxy> proxy = WideProxy(proxy_address);

  Exchange exchange;
  exchange.session.Reset(OpenSession(proxy));
  if (!exchange.session) return Fail(WinHttpErrorText(GetLastError()));
  exchange.connection.Reset(
      WinHttpConnect(exchange.session.get(), target->host.c_str(), target->port, 0));
  if (!exchange.connection) return Fail(WinHttpErrorText(GetLastError()));
  const std::wstring method = platform::Widen(hop.method);
  const DWORD flags = (target->secure ? WINHTTP_FLAG_SECURE : 0) | WINHTTP_FLAG_ESCAPE_DISABLE |
                      WINHTTP_FLAG_ESCAPE_DISABLE_QUERY;
  HINTERNET h =
      WinHttpOpenRequest(exchange.connection.get(), method.c_str(), target->object.c_str(), nullptr,
                         WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES, flags);
  if (h == nullptr) return Fail(WinHttpErrorText(GetLastError()));
  exchange.request = std::make_unique<WatchedRequest>(h, target->secure && !proxy);
  if (proxy && !proxy->user.empty()) {
    WinHttpSetOption(h, WINHTTP_OPTION_PROXY_USERNAME, const_cast<wchar_t*>(proxy->user.data()),
                     static_cast<DWORD>(proxy->user.size()));
    WinHttpSetOption(h, WINHTTP_OPTION_PROXY_PASSWORD, const_cast<wchar_t*>(proxy->password.data()),
                     static_cast<DWORD>(proxy->password.size()));
  }
  // Every redirect is the program's to follow (net/redirect.h).
  DWORD disable = WINHTTP_DISABLE_REDIRECTS;
  WinHttpSetOption(h, WINHTTP_OPTION_DISABLE_FEATURE, &disable, sizeof disable);
  const std::wstring headers = HeaderBlock(request);
  if (!headers.empty() &&
      !WinHttpAddRequestHeaders(h, headers.c_str(), static_cast<DWORD>(headers.size()),
                                WINHTTP_ADDREQ_FLAG_ADD | WINHTTP_ADDREQ_FLAG_REPLACE)) {
    return Fail(WinHttpErrorText(GetLastError()));
  }
  auto sent = Transmit(*exchange.request, PeerOf(proxy_address, *target, *url),
                       hop.with_body ? request.body : std::string_view(), request.upload_progress);
  if (!sent) return std::unexpected(sent.error());
  if (auto head = ReadHead(exchange); !head) return std::unexpected(head.error());
  return exchange;
}

// The answer's body, its gzip undone when `gunzip`, refused once beyond
// `limit`, each piece shown to `observer` (if any) as it comes, and kept
// only when `keep`. A body that breaks off, or whose gzip breaks off or is
// not gzip, counts as far as it came, as a reader that stops early would
// take it; so does one that the observer ends.
Result<std::string> ReadBody(WatchedRequest& request, bool gunzip, std::optional<size_t> limit,
                             AnswerObserver* observer, bool keep) {
  HINTERNET h = request.get();
  const size_t bound = limit.value_or(SIZE_MAX);
  std::optional<codec::GunzipStream> inflater;
  if (gunzip) inflater.emplace();
  std::string body;
  size_t counted = 0;
  bool too_large = false;
  // One piece of the body as it is after decoding; false ends the body.
  const auto take = [&](std::string_view bytes) {
    if (bytes.size() > bound - counted) {
      too_large = true;
      return false;
    }
    counted += bytes.size();
    if (keep) body.append(bytes);
    return observer == nullptr || observer->Piece(bytes);
  };
  std::string piece;
  for (;;) {
    DWORD available = 0;
    if (!WinHttpQueryDataAvailable(h, &available) || available == 0) break;
    piece.resize(available);
    DWORD got = 0;
    if (!WinHttpReadData(h, piece.data(), available, &got) || got == 0) break;
    request.Moved();
    const std::string_view arrived(piece.data(), got);
    bool go_on = true;
    if (inflater) {
      // Inflated a piece at a time, so that a small answer that inflates to
      // much is never held whole here.
      const Result<bool> fed = inflater->Feed(arrived, take);
      go_on = fed && *fed;
    } else {
      go_on = take(arrived);
    }
    if (too_large) return Fail(codec::TooLargeCause(bound));
    if (!go_on) break;
  }
  return body;
}

// Sends the request and follows its redirects by the program's rules
// (net/redirect.h); the exchange that is not a followed redirect comes back.
Result<Exchange> FinalExchange(const HttpRequest& request, const platform::System& system) {
  Hop hop{request.url, request.method, true};
  for (int followed = 0;; ++followed) {
    auto exchange = SendHop(request, hop, system);
    if (!exchange) return exchange;
    std::optional<std::string> location;
    if (exchange->location) location = platform::Narrow(*exchange->location);
    RedirectStep step = NextStep(hop, exchange->status.code, location, followed, request.redirects);
    switch (step.kind) {
      case RedirectStep::Kind::kAnswer:
        return exchange;
      case RedirectStep::Kind::kRefuse:
        return Fail(std::move(step.cause));
      case RedirectStep::Kind::kFollow:
        break;
    }
    hop = std::move(step.next);
  }
}

// One checked request and its answer; the error is the bare cause.
Result<HttpResponse> Perform(const HttpRequest& request, const platform::System& system) {
  auto exchange = FinalExchange(request, system);
  if (!exchange) return std::unexpected(exchange.error());
  const bool gunzip = (!HasHeader(request, "Accept-Encoding") || request.decode_gzip) &&
                      exchange->encoding &&
                      base::EqualsIgnoringCase(platform::Narrow(*exchange->encoding), "gzip");
  if (request.answer_observer != nullptr) request.answer_observer->Head(exchange->status.code);
  const bool keep = !(request.body_to_observer_only && request.answer_observer != nullptr);
  auto body =
      ReadBody(*exchange->request, gunzip, request.max_body_size, request.answer_observer, keep);
  if (!body) return std::unexpected(body.error());
  HttpResponse answer;
  answer.status_code = exchange->status.code;
  answer.status = StatusText(exchange->status);
  answer.body = std::move(*body);
  return answer;
}

}  // namespace

Result<HttpResponse> Send(const HttpRequest& request, const platform::System& system) {
  auto url = CheckRequest(request);
  if (!url) return RequestFailure(request, url.error().message);
  if (request.body.size() > 0xFFFFFFFFull) return RequestFailure(request, "request body too large");
  auto answer = Perform(request, system);
  if (!answer) return RequestFailure(request, std::move(answer.error().message));
  return answer;
}

}  // namespace crv::net
