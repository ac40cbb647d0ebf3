// The transport of the Windows build: one hop on the system's WinHTTP, so
// that the Windows certificate store and TLS stack are used, with the time
// limits it is given kept by a watch thread (WatchedRequest).
#include <windows.h>
// After windows.h, which it needs.
#include <winhttp.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "base/text.h"
#include "net/http_status.h"
#include "net/transport.h"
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

std::optional<Proxy> WideProxy(const ProxyAddress* address) {
  if (address == nullptr) return std::nullopt;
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
    case ERROR_WINHTTP_INVALID_SERVER_RESPONSE:
      return "malformed HTTP response";
    case ERROR_WINHTTP_UNRECOGNIZED_SCHEME:
      return "unsupported protocol scheme";
    case ERROR_WINHTTP_HEADER_SIZE_OVERFLOW:
      return "answer header too large";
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
  explicit PhaseClock(const TimeLimits& request_limits) : limits(request_limits) {}

  const TimeLimits limits;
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
    deadline = std::min(set_up_deadline, std::chrono::steady_clock::now() + limits.handshake);
    changed.notify_all();
  }
  void Sending() {
    std::lock_guard lock(mutex);
    phase = Phase::kExchange;
    deadline = std::chrono::steady_clock::now() + limits.idle;
    changed.notify_all();
  }
  void Moved() {
    std::lock_guard lock(mutex);
    if (phase != Phase::kExchange) return;
    deadline = std::chrono::steady_clock::now() + limits.idle;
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
  WatchedRequest(HINTERNET handle, bool handshake_follows_connection, const TimeLimits& limits)
      : handle_(handle), clock_(std::make_shared<PhaseClock>(limits)) {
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
      clock_->set_up_deadline = clock_->start + clock_->limits.connect;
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
  HopHead head;
};

// The session, with the client's limits, and the proxy when one applies.
HINTERNET OpenSession(const std::optional<Proxy>& proxy, const TimeLimits& limits) {
  HINTERNET session = WinHttpOpen(
      nullptr, proxy ? WINHTTP_ACCESS_TYPE_NAMED_PROXY : WINHTTP_ACCESS_TYPE_NO_PROXY,
      proxy ? proxy->server.c_str() : WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0);
  if (session == nullptr) return nullptr;
  // The program's own watch (WatchedRequest) keeps the limits; WinHTTP's
  // are a second line, and end the request with the same cause.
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

// Only the hop's headers, besides Host, Content-Length and the
// connection's own.
std::wstring HeaderBlock(const std::vector<Header>& hop_headers) {
  std::wstring headers;
  for (const Header& header : hop_headers) {
    headers += platform::Widen(header.name + ": " + header.value + "\r\n");
  }
  return headers;
}

// The body goes out in pieces of this size, so that its progress can be told
// and each piece counts as bytes moved.
constexpr DWORD kUploadPiece = 64 * 1024;

// The answer's status code, or 0 when it cannot be read.
DWORD StatusCodeOf(HINTERNET h) {
  DWORD code = 0;
  DWORD size = sizeof code;
  if (!WinHttpQueryHeaders(h, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                           WINHTTP_HEADER_NAME_BY_INDEX, &code, &size, WINHTTP_NO_HEADER_INDEX)) {
    return 0;
  }
  return code;
}

// Answers a proxy's 407 as Windows expects: the user and password of the
// proxy's address set as the proxy's credentials, in the scheme the proxy
// offers first if WinHTTP has it, else the strongest it offers. False when
// the answer asks for none that WinHTTP can give.
bool AnswerProxyChallenge(HINTERNET h, const Proxy& proxy) {
  DWORD supported = 0;
  DWORD first = 0;
  DWORD target = 0;
  if (!WinHttpQueryAuthSchemes(h, &supported, &first, &target) ||
      target != WINHTTP_AUTH_TARGET_PROXY) {
    return false;
  }
  DWORD scheme = (supported & first) != 0 ? first : 0;
  for (DWORD strongest : {WINHTTP_AUTH_SCHEME_NEGOTIATE, WINHTTP_AUTH_SCHEME_NTLM,
                          WINHTTP_AUTH_SCHEME_DIGEST, WINHTTP_AUTH_SCHEME_BASIC}) {
    if (scheme == 0 && (supported & strongest) != 0) scheme = strongest;
  }
  if (scheme == 0) return false;
  return WinHttpSetCredentials(h, WINHTTP_AUTH_TARGET_PROXY, scheme, proxy.user.c_str(),
                               proxy.password.c_str(), nullptr);
}

// Sends the request with its body, piece by piece, and waits for the head
// of its answer; the error is WinHTTP's code. WinHTTP asks for the whole
// request again when it needs the body once more; so does a proxy's 407,
// answered once with the proxy's credentials when its address has a user.
DWORD SendAndReceive(WatchedRequest& request, std::string_view body, HopReceiver& receiver,
                     const std::optional<Proxy>& proxy) {
  HINTERNET h = request.get();
  const DWORD length = static_cast<DWORD>(body.size());
  bool challenge_answered = false;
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
      receiver.Uploaded(sent, length);
    }
    const DWORD error = request.Receive();
    if (error == ERROR_SUCCESS) {
      request.Moved();
      if (proxy && !proxy->user.empty() && !challenge_answered && attempt < kMaxResends &&
          StatusCodeOf(h) == HTTP_STATUS_PROXY_AUTH_REQ && AnswerProxyChallenge(h, *proxy)) {
        challenge_answered = true;
        continue;
      }
      return ERROR_SUCCESS;
    }
    if (error != ERROR_WINHTTP_RESEND_REQUEST || attempt == kMaxResends) return error;
  }
}

// The host and port the connection goes to: the proxy's when one is used.
struct Peer {
  std::string host;
  int port = 0;
  bool tunnel = false;  // through a proxy to an HTTPS server
};

std::string TunnelRefusedCause(int status) {
  return "CONNECT tunnel failed, response " + std::to_string(status);
}

// Why a tunnel through the proxy failed, where it is plain that the proxy
// refused it: the status it refused with, when the request still holds it,
// or else the proxy's address. WinHTTP reports a refused tunnel as a failed
// secure channel.
std::optional<std::string> TunnelFailure(HINTERNET h, const Peer& peer, DWORD error) {
  if (!peer.tunnel || error != ERROR_WINHTTP_SECURE_CHANNEL_ERROR) return std::nullopt;
  DWORD code = 0;
  DWORD code_size = sizeof code;
  if (WinHttpQueryHeaders(h, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                          WINHTTP_HEADER_NAME_BY_INDEX, &code, &code_size,
                          WINHTTP_NO_HEADER_INDEX) &&
      code >= 300) {
    return TunnelRefusedCause(static_cast<int>(code));
  }
  return "the proxy " + peer.host + ":" + std::to_string(peer.port) + " refused the tunnel";
}

// The cause for a request whose phase ran out of time, by the program's
// watch or by WinHTTP's own limits.
std::string TimeoutCause(WatchedRequest& request, const Peer& peer, const TimeLimits& limits) {
  switch (request.CurrentPhase()) {
    case Phase::kConnect:
      return ConnectTimeoutCause(peer.host, peer.port, request.Elapsed());
    case Phase::kHandshake:
      return std::string(kHandshakeTimeoutCause);
    case Phase::kExchange:
      break;
  }
  return IdleTimeoutCause(limits.idle);
}

// Whether WinHTTP gave up a call on its own limits. Its limits end a call
// with its own code, or (Wine's) with the socket's WSAETIMEDOUT, whichever
// of them and the program's watch comes first; the cause is the phase's
// either way.
bool IsTimeout(DWORD error) { return error == ERROR_WINHTTP_TIMEOUT || error == WSAETIMEDOUT; }

// Sends the request and waits for the head of its answer, its phases
// watched.
Result<void> Transmit(WatchedRequest& request, const Peer& peer, const std::optional<Proxy>& proxy,
                      std::string_view body, const TimeLimits& limits, HopReceiver& receiver) {
  HINTERNET h = request.get();
  WinHttpSetStatusCallback(
      h, &OnStatus,
      WINHTTP_CALLBACK_FLAG_CONNECT_TO_SERVER | WINHTTP_CALLBACK_FLAG_SEND_REQUEST |
          WINHTTP_CALLBACK_FLAG_RECEIVE_RESPONSE | WINHTTP_CALLBACK_FLAG_SECURE_FAILURE,
      0);
  DWORD_PTR context = reinterpret_cast<DWORD_PTR>(request.clock());
  WinHttpSetOption(h, WINHTTP_OPTION_CONTEXT_VALUE, &context, sizeof context);
  const DWORD error = SendAndReceive(request, body, receiver, proxy);
  if (error == ERROR_SUCCESS) return {};
  if (request.TimedOut() || IsTimeout(error)) return Fail(TimeoutCause(request, peer, limits));
  if (const DWORD flags = request.SecureFailureFlags(); flags != 0) {
    return Fail(CertificateFailureText(flags));
  }
  if (auto refused = TunnelFailure(h, peer, error)) return Fail(*refused);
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
  StatusLine status{static_cast<int>(code), ""};
  if (auto reason = QueryText(h, WINHTTP_QUERY_STATUS_TEXT))
    status.reason = platform::Narrow(*reason);
  HopHead& head = exchange.head;
  head.status_code = status.code;
  head.status = StatusText(status);
  if (auto length = QueryText(h, WINHTTP_QUERY_CONTENT_LENGTH)) {
    const std::string digits = platform::Narrow(*length);
    uint64_t value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (!digits.empty() && error == std::errc() && end == digits.data() + digits.size()) {
      head.content_length = value;
    }
  }
  if (auto encoding = QueryText(h, WINHTTP_QUERY_CONTENT_ENCODING)) {
    head.content_encoding = platform::Narrow(*encoding);
  }
  if (auto location = QueryText(h, WINHTTP_QUERY_LOCATION)) {
    head.location = platform::Narrow(*location);
  }
  return {};
}

// The host and port the connection goes to: the proxy's when one is used.
Peer PeerOf(const HopRequest& hop) {
  if (hop.proxy != nullptr) return {hop.proxy->host, hop.proxy->port, hop.url->is_https()};
  return {hop.url->host(), hop.url->port(), false};
}

// Sends the hop and waits for the head of its answer; a redirect is handed
// back like any answer.
Result<Exchange> SendHop(const HopRequest& hop, HopReceiver& receiver) {
  const Url& url = *hop.url;
  const std::optional<Proxy> proxy = WideProxy(hop.proxy);
  Exchange exchange;
  exchange.session.Reset(OpenSession(proxy, hop.limits));
  if (!exchange.session) return Fail(WinHttpErrorText(GetLastError()));
  const std::wstring host = platform::Widen(url.host());
  exchange.connection.Reset(WinHttpConnect(exchange.session.get(), host.c_str(),
                                           static_cast<INTERNET_PORT>(url.port()), 0));
  if (!exchange.connection) return Fail(WinHttpErrorText(GetLastError()));
  const std::wstring method = platform::Widen(hop.method);
  const std::wstring object = platform::Widen(url.target());
  const DWORD flags = (url.is_https() ? WINHTTP_FLAG_SECURE : 0) | WINHTTP_FLAG_ESCAPE_DISABLE |
                      WINHTTP_FLAG_ESCAPE_DISABLE_QUERY;
  HINTERNET h =
      WinHttpOpenRequest(exchange.connection.get(), method.c_str(), object.c_str(), nullptr,
                         WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES, flags);
  if (h == nullptr) return Fail(WinHttpErrorText(GetLastError()));
  exchange.request = std::make_unique<WatchedRequest>(h, url.is_https() && !proxy, hop.limits);
  // Every redirect is the front's to follow. A connection is never used
  // twice, since each hop has a session of its own, so none is kept open:
  // Wine watches a kept one with a thread that may still be starting as
  // the process ends, and then ends the process with status 1 and a
  // client error of its own.
  DWORD disable = WINHTTP_DISABLE_REDIRECTS | WINHTTP_DISABLE_KEEP_ALIVE;
  WinHttpSetOption(h, WINHTTP_OPTION_DISABLE_FEATURE, &disable, sizeof disable);
  const std::wstring headers = HeaderBlock(hop.headers);
  if (!headers.empty() &&
      !WinHttpAddRequestHeaders(h, headers.c_str(), static_cast<DWORD>(headers.size()),
                                WINHTTP_ADDREQ_FLAG_ADD | WINHTTP_ADDREQ_FLAG_REPLACE)) {
    return Fail(WinHttpErrorText(GetLastError()));
  }
  auto sent = Transmit(*exchange.request, PeerOf(hop), proxy,
                       hop.with_body ? hop.body : std::string_view(), hop.limits, receiver);
  if (!sent) return std::unexpected(sent.error());
  if (auto head = ReadHead(exchange); !head) return std::unexpected(head.error());
  return exchange;
}

class WinHttpTransport : public Transport {
 public:
  Result<void> Carry(const HopRequest& hop, HopReceiver& receiver) override {
    if (hop.body.size() > 0xFFFFFFFFull) return Fail("request body too large");
    auto exchange = SendHop(hop, receiver);
    if (!exchange) return std::unexpected(exchange.error());
    // Where the system hands back a proxy's demand for credentials as the
    // answer, it is the proxy's, not the server's: the tunnel was refused.
    if (hop.proxy != nullptr && hop.url->is_https() && exchange->head.status_code == 407) {
      return Fail(TunnelRefusedCause(407));
    }
    if (!receiver.Head(exchange->head)) return {};
    WatchedRequest& request = *exchange->request;
    HINTERNET h = request.get();
    std::string piece;
    for (;;) {
      DWORD available = 0;
      if (!WinHttpQueryDataAvailable(h, &available)) return Fail(WinHttpErrorText(GetLastError()));
      if (available == 0) return {};
      piece.resize(available);
      DWORD got = 0;
      if (!WinHttpReadData(h, piece.data(), available, &got)) {
        return Fail(WinHttpErrorText(GetLastError()));
      }
      if (got == 0) return {};
      request.Moved();
      if (!receiver.Body(std::string_view(piece.data(), got))) return {};
    }
  }
};

}  // namespace

Transport& SystemTransport() {
  static WinHttpTransport transport;
  return transport;
}

}  // namespace crv::net
