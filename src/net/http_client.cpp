// The HTTP front: every rule of a request, over the transport that carries
// its hops (net/transport.h).
#include "net/http_client.h"

#include <algorithm>
#include <exception>
#include <new>
#include <optional>

#include "base/text.h"
#include "codec/gzip_reader.h"
#include "net/redirect.h"
#include "net/request_front.h"
#include "net/request_words.h"
#include "net/transport.h"

namespace crv::net {
namespace {

// Room made ahead for a body of announced length: enough for any answer
// that is kept whole (push's is bounded by 16 MiB) to grow in a step or
// two, too little for a lying length to matter.
constexpr size_t kReserveWindow = size_t{4} << 20;

// Takes one hop's answer: a redirect to follow or refuse, or the answer
// itself, its body bounded, its gzip undone, shown to the observer and kept
// unless the observer takes it.
class HopAnswer : public HopReceiver {
 public:
  HopAnswer(const HttpRequest& request, const Hop& hop, int followed, bool decoding)
      : request_(request), hop_(hop), followed_(followed), decoding_(decoding) {}

  void Uploaded(uint64_t sent, uint64_t total) override {
    if (!request_.upload_progress || total == 0) return;
    try {
      request_.upload_progress(sent, total);
    } catch (const std::exception&) {
      // Only a display: the transfer goes on without it.
    }
  }

  bool Head(const HopHead& head) override {
    try {
      return TakeHead(head);
    } catch (const std::bad_alloc&) {
      failure_ = "out of memory";
      return false;
    }
  }

  bool Body(std::string_view bytes) override {
    if (!answering_) return true;
    try {
      if (!inflater_) return Take(bytes);
      // Inflated a piece at a time, so that a small answer that inflates
      // to much is never held whole here. Data that is not gzip ends the
      // body where it stands, as a body that breaks off.
      const Result<bool> fed =
          inflater_->Feed(bytes, [this](std::string_view piece) { return Take(piece); });
      return fed && *fed;
    } catch (const std::bad_alloc&) {
      failure_ = "out of memory";
      return false;
    }
  }

  // Set once the hop ended: the next hop, when the answer was a redirect
  // to follow.
  std::optional<Hop>& next() { return next_; }
  // Why the request ends with no answer although the transport did its
  // part: a refused redirect, a body beyond the bound.
  const std::optional<std::string>& failure() const { return failure_; }
  // Whether the head of the final answer came: then it is the answer, as
  // far as its body came.
  bool answering() const { return answering_; }

  HttpResponse TakeResponse() {
    HttpResponse response;
    response.status_code = status_code_;
    response.status = std::move(status_);
    response.body = std::move(body_);
    return response;
  }

 private:
  bool TakeHead(const HopHead& head) {
    RedirectStep step =
        NextStep(hop_, head.status_code, head.location, followed_, request_.redirects);
    switch (step.kind) {
      case RedirectStep::Kind::kFollow:
        next_ = std::move(step.next);
        return false;
      case RedirectStep::Kind::kRefuse:
        failure_ = std::move(step.cause);
        return false;
      case RedirectStep::Kind::kAnswer:
        break;
    }
    const bool gunzip = decoding_ && head.content_encoding &&
                        base::EqualsIgnoringCase(*head.content_encoding, "gzip");
    // The announced length of a body that is inflated here says nothing of
    // what it inflates to.
    const bool length_is_final = !gunzip;
    const auto& limit = request_.max_body_size;
    if (limit && length_is_final && head.content_length && *head.content_length > *limit) {
      failure_ = codec::TooLargeCause(*limit);
      return false;
    }
    answering_ = true;
    status_code_ = head.status_code;
    status_ = head.status;
    keep_ = !(request_.body_to_observer_only && request_.answer_observer != nullptr);
    if (keep_ && length_is_final && head.content_length) {
      body_.reserve(static_cast<size_t>(std::min<uint64_t>(*head.content_length, kReserveWindow)));
    }
    if (gunzip) inflater_.emplace();
    if (request_.answer_observer != nullptr) request_.answer_observer->Head(head.status_code);
    return true;
  }

  // One piece of the body as it is after decoding; false ends the body.
  bool Take(std::string_view bytes) {
    const auto& limit = request_.max_body_size;
    if (limit && bytes.size() > *limit - counted_) {
      failure_ = codec::TooLargeCause(*limit);
      return false;
    }
    counted_ += bytes.size();
    if (keep_) body_.append(bytes);
    // An observer that has seen enough ends the transfer; the answer then
    // counts as far as it came, as one whose body broke off.
    return request_.answer_observer == nullptr || request_.answer_observer->Piece(bytes);
  }

  const HttpRequest& request_;
  const Hop& hop_;
  int followed_;
  bool decoding_;

  std::optional<Hop> next_;
  std::optional<std::string> failure_;
  bool answering_ = false;
  bool keep_ = true;
  int status_code_ = 0;
  std::string status_;
  std::string body_;
  size_t counted_ = 0;
  std::optional<codec::GunzipStream> inflater_;
};

// The headers of every hop: the caller's, and gzip asked for unless the
// caller set an Accept-Encoding of its own.
std::vector<Header> HopHeaders(const HttpRequest& request) {
  std::vector<Header> headers = request.headers;
  if (!HasHeader(request, "Accept-Encoding")) headers.push_back({"Accept-Encoding", "gzip"});
  return headers;
}

// The request sent and its redirects followed; the error is the bare cause.
Result<HttpResponse> Perform(const HttpRequest& request, Transport& transport,
                             const platform::System& system, const TimeLimits& limits) {
  const bool decoding = !HasHeader(request, "Accept-Encoding") || request.decode_gzip;
  const std::vector<Header> headers = HopHeaders(request);
  Hop hop{request.url, request.method, true};
  for (int followed = 0;; ++followed) {
    auto url = Url::Parse(hop.url);
    if (!url) return std::unexpected(url.error());
    // The proxy is chosen for each hop's own scheme and host.
    const std::optional<ProxyAddress> proxy =
        ProxyFor(ReadProxyEnvironment(url->is_https(), system), url->host());
    HopRequest sent;
    sent.url = &*url;
    sent.method = hop.method;
    sent.headers = headers;
    sent.with_body = hop.with_body;
    if (hop.with_body) sent.body = request.body;
    sent.proxy = proxy ? &*proxy : nullptr;
    sent.limits = limits;
    sent.system = &system;

    HopAnswer answer(request, hop, followed, decoding);
    const Result<void> carried = transport.Carry(sent, answer);
    if (answer.failure()) return Fail(*answer.failure());
    if (answer.next()) {
      hop = std::move(*answer.next());
      continue;
    }
    // An answer whose head arrived counts even when its body broke off:
    // the caller gets what came, as a reader that stops early would.
    if (answer.answering()) return answer.TakeResponse();
    if (!carried) return std::unexpected(carried.error());
    return Fail("no answer");
  }
}

}  // namespace

Result<HttpResponse> Send(const HttpRequest& request, Transport& transport,
                          const platform::System& system, const TimeLimits& limits) {
  auto url = CheckRequest(request);
  if (!url) return RequestFailure(request, url.error().message);
  auto answer = Perform(request, transport, system, limits);
  if (!answer) return RequestFailure(request, std::move(answer.error().message));
  return answer;
}

Result<HttpResponse> Send(const HttpRequest& request, const platform::System& system) {
  return Send(request, SystemTransport(), system);
}

}  // namespace crv::net
