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
#include <functional>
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
#include "platform/windows/wide.h"

#ifndef WINHTTP_OPTION_TCP_KEEPALIVE
#define WINHTTP_OPTION_TCP_KEEPALIVE 152
#endif

namespace crv::net {
namespace {

constexpr int kConnectTimeoutMs = 30000;
constexpr auto kHandshakeLimit = std::chrono::seconds(10);
constexpr DWORD kKeepAliveMs = 30000;
constexpr DWORD kMaxRedirects = 10;
// No overall limit, since uploads may be large; a connection that carries
// nothing for this long is given up as dead.
constexpr int kStalledMs = 120000;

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
      return "stopped after " + std::to_string(kMaxRedirects) + " redirects";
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
  // Forgets a handle that was closed elsewhere.
  void Forget() { handle_ = nullptr; }
  void Reset(HINTERNET handle) {
    Close();
    handle_ = handle;
  }

 private:
  HINTERNET handle_;
};

// Bounds the TLS handshake: it starts once the connection stands and ends
// when the request begins to go out. A handshake that takes too long has
// its request handle cancelled from a watching thread.
class HandshakeWatch {
 public:
  explicit HandshakeWatch(HINTERNET request) : request_(request) {
    thread_ = std::thread([this] { Watch(); });
  }
  ~HandshakeWatch() {
    {
      std::lock_guard lock(mutex_);
      done_ = true;
    }
    changed_.notify_all();
    thread_.join();
  }
  HandshakeWatch(const HandshakeWatch&) = delete;
  HandshakeWatch& operator=(const HandshakeWatch&) = delete;

  void Connected() {
    std::lock_guard lock(mutex_);
    deadline_ = std::chrono::steady_clock::now() + kHandshakeLimit;
    changed_.notify_all();
  }
  void Sending() {
    std::lock_guard lock(mutex_);
    deadline_.reset();
    changed_.notify_all();
  }
  // What the system said was wrong with the server's certificate, if
  // anything (WINHTTP_CALLBACK_STATUS_FLAG_* bits).
  void SecureFailure(DWORD flags) {
    std::lock_guard lock(mutex_);
    secure_failure_ |= flags;
  }
  DWORD SecureFailureFlags() {
    std::lock_guard lock(mutex_);
    return secure_failure_;
  }
  bool TimedOut() {
    std::lock_guard lock(mutex_);
    return timed_out_;
  }

 private:
  void Watch() {
    std::unique_lock lock(mutex_);
    while (!done_) {
      if (!deadline_) {
        changed_.wait(lock);
        continue;
      }
      if (changed_.wait_until(lock, *deadline_) == std::cv_status::timeout && deadline_ &&
          std::chrono::steady_clock::now() >= *deadline_ && !done_) {
        timed_out_ = true;
        deadline_.reset();
        // Closing the request cancels the call blocked on it; its owner
        // then forgets the handle.
        WinHttpCloseHandle(request_);
        return;
      }
    }
  }

  HINTERNET request_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::optional<std::chrono::steady_clock::time_point> deadline_;
  bool done_ = false;
  bool timed_out_ = false;
  DWORD secure_failure_ = 0;
  std::thread thread_;
};

void CALLBACK OnStatus(HINTERNET, DWORD_PTR context, DWORD status, LPVOID info, DWORD info_size) {
  auto* watch = reinterpret_cast<HandshakeWatch*>(context);
  if (watch == nullptr) return;
  if (status == WINHTTP_CALLBACK_STATUS_SECURE_FAILURE && info != nullptr &&
      info_size >= sizeof(DWORD)) {
    watch->SecureFailure(*static_cast<DWORD*>(info));
  }
  if (status == WINHTTP_CALLBACK_STATUS_CONNECTED_TO_SERVER) watch->Connected();
  if (status == WINHTTP_CALLBACK_STATUS_SENDING_REQUEST) watch->Sending();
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

// One request on the wire: where it goes, with which method, and whether
// the caller's body goes with it.
struct Hop {
  std::string url;
  std::string method;
  bool with_body = true;
};

// A request sent and the head of its answer. The request handle closes
// before its connection.
struct Exchange {
  InternetHandle connection;
  InternetHandle request;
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
  WinHttpSetTimeouts(session, kConnectTimeoutMs, kConnectTimeoutMs, kStalledMs, kStalledMs);
  DWORD redirects = kMaxRedirects;
  WinHttpSetOption(session, WINHTTP_OPTION_MAX_HTTP_AUTOMATIC_REDIRECTS, &redirects,
                   sizeof redirects);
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

// A body written in pieces of this size lets its progress be told.
constexpr DWORD kUploadPiece = 64 * 1024;

// Sends the request with its body and waits for the head of its answer; the
// error is WinHTTP's code. Without `progress` the body goes out with the
// request in one call. With it the body is written piece by piece, each
// piece reported; WinHTTP then asks for the whole request again when it
// needs the body once more (a redirect that keeps it, a proxy's
// authentication), which is done as often as it may redirect.
DWORD SendAndReceive(HINTERNET h, std::string_view body, const UploadProgress& progress) {
  const DWORD length = static_cast<DWORD>(body.size());
  if (!progress || length == 0) {
    if (!WinHttpSendRequest(h, WINHTTP_NO_ADDITIONAL_HEADERS, 0,
                            length > 0 ? const_cast<char*>(body.data()) : nullptr, length, length,
                            0) ||
        !WinHttpReceiveResponse(h, nullptr)) {
      return GetLastError();
    }
    return ERROR_SUCCESS;
  }
  for (DWORD attempt = 0;; ++attempt) {
    if (!WinHttpSendRequest(h, WINHTTP_NO_ADDITIONAL_HEADERS, 0, WINHTTP_NO_REQUEST_DATA, 0, length,
                            0)) {
      return GetLastError();
    }
    for (DWORD sent = 0; sent < length;) {
      const DWORD piece = std::min(kUploadPiece, length - sent);
      DWORD written = 0;
      if (!WinHttpWriteData(h, body.data() + sent, piece, &written) || written == 0) {
        return GetLastError();
      }
      sent += written;
      try {
        progress(sent, length);
      } catch (const std::exception&) {
        // Only a display: the transfer goes on without it.
      }
    }
    if (WinHttpReceiveResponse(h, nullptr)) return ERROR_SUCCESS;
    const DWORD error = GetLastError();
    if (error != ERROR_WINHTTP_RESEND_REQUEST || attempt == kMaxRedirects) return error;
  }
}

// Sends the request and waits for the head of its answer, the TLS
// handshake bounded.
Result<void> Transmit(InternetHandle& handle, std::string_view body,
                      const UploadProgress& progress) {
  HINTERNET h = handle.get();
  DWORD error = ERROR_SUCCESS;
  bool handshake_timed_out = false;
  DWORD secure_failure = 0;
  {
    HandshakeWatch watch(h);
    WinHttpSetStatusCallback(h, &OnStatus,
                             WINHTTP_CALLBACK_FLAG_CONNECT_TO_SERVER |
                                 WINHTTP_CALLBACK_FLAG_SEND_REQUEST |
                                 WINHTTP_CALLBACK_FLAG_SECURE_FAILURE,
                             0);
    DWORD_PTR context = reinterpret_cast<DWORD_PTR>(&watch);
    WinHttpSetOption(h, WINHTTP_OPTION_CONTEXT_VALUE, &context, sizeof context);
    error = SendAndReceive(h, body, progress);
    handshake_timed_out = watch.TimedOut();
    secure_failure = watch.SecureFailureFlags();
    if (handshake_timed_out) {
      handle.Forget();
    } else {
      WinHttpSetStatusCallback(h, nullptr, 0, 0);
    }
  }
  if (handshake_timed_out) return Fail("TLS handshake timeout");
  if (error != ERROR_SUCCESS && secure_failure != 0) {
    return Fail(CertificateFailureText(secure_failure));
  }
  if (error != ERROR_SUCCESS) return Fail(WinHttpErrorText(error));
  return {};
}

Result<void> ReadHead(Exchange& exchange) {
  HINTERNET h = exchange.request.get();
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

// One request and the head of its answer. With `own_redirects` WinHTTP
// hands back a redirect instead of following it.
Result<Exchange> SendHop(HINTERNET session, const std::optional<Proxy>& proxy,
                         const HttpRequest& request, const Hop& hop, bool own_redirects) {
  auto target = TargetOf(hop.url);
  if (!target) return std::unexpected(target.error());

  Exchange exchange;
  exchange.connection.Reset(WinHttpConnect(session, target->host.c_str(), target->port, 0));
  if (!exchange.connection) return Fail(WinHttpErrorText(GetLastError()));
  const std::wstring method = platform::Widen(hop.method);
  const DWORD flags = (target->secure ? WINHTTP_FLAG_SECURE : 0) | WINHTTP_FLAG_ESCAPE_DISABLE |
                      WINHTTP_FLAG_ESCAPE_DISABLE_QUERY;
  exchange.request.Reset(WinHttpOpenRequest(exchange.connection.get(), method.c_str(),
                                            target->object.c_str(), nullptr, WINHTTP_NO_REFERER,
                                            WINHTTP_DEFAULT_ACCEPT_TYPES, flags));
  if (!exchange.request) return Fail(WinHttpErrorText(GetLastError()));
  HINTERNET h = exchange.request.get();
  if (proxy && !proxy->user.empty()) {
    WinHttpSetOption(h, WINHTTP_OPTION_PROXY_USERNAME, const_cast<wchar_t*>(proxy->user.data()),
                     static_cast<DWORD>(proxy->user.size()));
    WinHttpSetOption(h, WINHTTP_OPTION_PROXY_PASSWORD, const_cast<wchar_t*>(proxy->password.data()),
                     static_cast<DWORD>(proxy->password.size()));
  }
  if (own_redirects) {
    DWORD disable = WINHTTP_DISABLE_REDIRECTS;
    WinHttpSetOption(h, WINHTTP_OPTION_DISABLE_FEATURE, &disable, sizeof disable);
  }
  const std::wstring headers = HeaderBlock(request);
  if (!headers.empty() &&
      !WinHttpAddRequestHeaders(h, headers.c_str(), static_cast<DWORD>(headers.size()),
                                WINHTTP_ADDREQ_FLAG_ADD | WINHTTP_ADDREQ_FLAG_REPLACE)) {
    return Fail(WinHttpErrorText(GetLastError()));
  }
  auto sent = Transmit(exchange.request, hop.with_body ? request.body : std::string_view(),
                       request.upload_progress);
  if (!sent) return std::unexpected(sent.error());
  if (auto head = ReadHead(exchange); !head) return std::unexpected(head.error());
  return exchange;
}

// The codes WinHTTP itself follows.
bool IsFollowedRedirect(const Exchange& exchange) {
  const int code = exchange.status.code;
  return (code == 301 || code == 302 || code == 303 || code == 307 || code == 308) &&
         exchange.location && !exchange.location->empty();
}

// The next request after a redirect, with the method rules WinHTTP applies
// when it follows one itself: 303 turns any method into GET, 301 and 302
// turn POST into GET, and a GET carries no body.
Hop NextHop(const Hop& hop, int code, std::string url) {
  Hop next{std::move(url), hop.method, hop.with_body};
  if ((code == 303 && hop.method != "HEAD") ||
      ((code == 301 || code == 302) && hop.method == "POST")) {
    next.method = "GET";
    next.with_body = false;
  }
  return next;
}

// The answer's body, its gzip undone when `gunzip`, refused once beyond
// `limit`, each piece shown to `observer` (if any) as it comes, and kept
// only when `keep`. A body that breaks off, or whose gzip breaks off or is
// not gzip, counts as far as it came, as a reader that stops early would
// take it; so does one that the observer ends.
Result<std::string> ReadBody(HINTERNET h, bool gunzip, std::optional<size_t> limit,
                             AnswerObserver* observer, bool keep) {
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

// Sends the request, and with `own_redirects` follows its redirects here,
// each target vetted first; the exchange that is not a followed redirect
// comes back.
Result<Exchange> FinalExchange(HINTERNET session, const std::optional<Proxy>& proxy,
                               const HttpRequest& request, bool own_redirects) {
  Hop hop{request.url, request.method, true};
  for (DWORD followed = 0;; ++followed) {
    auto exchange = SendHop(session, proxy, request, hop, own_redirects);
    if (!exchange || !own_redirects || !IsFollowedRedirect(*exchange)) return exchange;
    if (followed == kMaxRedirects) return Fail(WinHttpErrorText(ERROR_WINHTTP_REDIRECT_FAILED));
    const RedirectTarget target = ResolveRedirect(hop.url, platform::Narrow(*exchange->location));
    if (!target.same_origin) return Fail(RefusedRedirectCause(target));
    hop = NextHop(hop, exchange->status.code, target.url);
  }
}

// One checked request and its answer; the error is the bare cause.
Result<HttpResponse> Perform(const HttpRequest& request, const RequestUrl& url,
                             const platform::System& system) {
  // A redirect that is followed here keeps the host, and so the proxy.
  const std::optional<Proxy> proxy =
      WideProxy(ProxyFor(ReadProxyEnvironment(url.is_https, system), url.host));
  InternetHandle session(OpenSession(proxy));
  if (!session) return Fail(WinHttpErrorText(GetLastError()));

  // WinHTTP follows redirects anywhere (but never from HTTPS to HTTP); a
  // request held to its origin follows them itself.
  const bool own_redirects = request.redirects == Redirects::kSameOrigin;
  auto exchange = FinalExchange(session.get(), proxy, request, own_redirects);
  if (!exchange) return std::unexpected(exchange.error());
  const bool gunzip = (!HasHeader(request, "Accept-Encoding") || request.decode_gzip) &&
                      exchange->encoding &&
                      base::EqualsIgnoringCase(platform::Narrow(*exchange->encoding), "gzip");
  if (request.answer_observer != nullptr) request.answer_observer->Head(exchange->status.code);
  const bool keep = !(request.body_to_observer_only && request.answer_observer != nullptr);
  auto body = ReadBody(exchange->request.get(), gunzip, request.max_body_size,
                       request.answer_observer, keep);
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
  auto answer = Perform(request, *url, system);
  if (!answer) return RequestFailure(request, std::move(answer.error().message));
  return answer;
}

}  // namespace crv::net
