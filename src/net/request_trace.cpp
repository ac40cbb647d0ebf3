#include "net/request_trace.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/text.h"
#include "net/proxy.h"
#include "net/request_front.h"
#include "net/url.h"

namespace crv::net {
namespace {

constexpr std::string_view kPrefix = "crv: http: ";
constexpr size_t kExcerptSize = 200;

// The parts of `text` between the separators.
std::vector<std::string_view> Split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  for (size_t end; (end = text.find(separator, start)) != std::string_view::npos; start = end + 1) {
    parts.push_back(text.substr(start, end - start));
  }
  parts.push_back(text.substr(start));
  return parts;
}

// The names under which a request or an answer carries a credential.
bool NamesCredential(std::string_view name) {
  const std::string lower = base::AsciiLowered(name);
  for (std::string_view word : {"password", "token", "secret", "auth", "key"}) {
    if (lower.find(word) != std::string::npos) return true;
  }
  return false;
}

// Headers whose values are plain protocol words and worth no masking.
bool IsPlainHeader(std::string_view name) {
  const std::string lower = base::AsciiLowered(name);
  for (std::string_view plain : {"accept", "accept-encoding", "content-type", "content-length",
                                 "content-encoding", "user-agent"}) {
    if (lower == plain) return true;
  }
  return false;
}

// The JSON string values of `body` whose member names name a credential.
// Bodies are written compactly ("name":"value"); escapes stay as written,
// which is how an answer echoing the value would show it too.
void AddBodySecrets(std::string_view body, std::vector<std::string>& secrets) {
  size_t at = 0;
  while ((at = body.find("\":\"", at)) != std::string_view::npos) {
    const size_t name_start = body.rfind('"', at == 0 ? 0 : at - 1);
    const size_t value_start = at + 3;
    size_t value_end = value_start;
    while (value_end < body.size() && body[value_end] != '"') {
      value_end += body[value_end] == '\\' ? 2 : 1;
    }
    if (name_start != std::string_view::npos && name_start < at &&
        NamesCredential(body.substr(name_start + 1, at - name_start - 1))) {
      secrets.emplace_back(
          body.substr(value_start, std::min(value_end, body.size()) - value_start));
    }
    at = value_start;
  }
}

// Everything of `request` that may be a credential: the query whole and
// each of its values, header values, credential members of its body.
std::vector<std::string> SecretsOf(const HttpRequest& request, const Url* url) {
  std::vector<std::string> secrets;
  if (url != nullptr && url->has_query()) {
    secrets.push_back(url->query());
    for (std::string_view pair : Split(url->query(), '&')) {
      const size_t equals = pair.find('=');
      if (equals != std::string_view::npos) secrets.emplace_back(pair.substr(equals + 1));
    }
  }
  for (const Header& header : request.headers) {
    if (!IsPlainHeader(header.name)) secrets.push_back(header.value);
  }
  AddBodySecrets(request.body, secrets);
  // Longest first, so that a value inside the whole query is masked with it.
  std::erase_if(secrets, [](const std::string& secret) { return secret.size() < 4; });
  std::sort(secrets.begin(), secrets.end(),
            [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
  return secrets;
}

// Whether the start of an answer names a credential as a JSON member
// ("idToken": ...), whose value then may follow.
bool AnswerNamesCredential(std::string_view excerpt) {
  size_t at = 0;
  while ((at = excerpt.find('"', at)) != std::string_view::npos) {
    const size_t end = excerpt.find('"', at + 1);
    if (end == std::string_view::npos) return NamesCredential(excerpt.substr(at + 1));
    size_t after = end + 1;
    while (after < excerpt.size() && (excerpt[after] == ' ' || excerpt[after] == '\n')) ++after;
    if ((after == excerpt.size() || excerpt[after] == ':') &&
        NamesCredential(excerpt.substr(at + 1, end - at - 1))) {
      return true;
    }
    at = end + 1;
  }
  return false;
}

// One line of text whatever the bytes: controls, backslashes and bytes
// beyond ASCII escaped.
std::string Printable(std::string_view bytes) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '\\') {
      out += "\\\\";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else if (byte < 0x20 || byte >= 0x7f) {
      out += "\\x";
      out += kHex[byte >> 4];
      out += kHex[byte & 0xf];
    } else {
      out += c;
    }
  }
  return out;
}

// Counts the answer's body as the caller's observer is shown it, and keeps
// its start.
class CountingObserver : public AnswerObserver {
 public:
  explicit CountingObserver(AnswerObserver* inner) : inner_(inner) {}
  void Head(int status_code) override {
    received_ = 0;
    start_.clear();
    inner_->Head(status_code);
  }
  bool Piece(std::string_view bytes) override {
    received_ += bytes.size();
    if (start_.size() < kExcerptSize) {
      start_.append(bytes.substr(0, kExcerptSize - start_.size()));
    }
    return inner_->Piece(bytes);
  }
  uint64_t received() const { return received_; }
  const std::string& start() const { return start_; }

 private:
  AnswerObserver* inner_;
  uint64_t received_ = 0;
  std::string start_;
};

class Trace {
 public:
  Trace(const platform::System& system, std::function<void(std::string_view)>& write_line)
      : system_(system), write_line_(write_line) {}

  Result<HttpResponse> Send(const Sender& send, const HttpRequest& original) {
    const Result<Url> url = Url::Parse(original.url);
    std::string line =
        std::string(kPrefix) + original.method + " " + AddressWithoutQuery(original.url);
    if (url) {
      const std::optional<ProxyAddress> proxy =
          ProxyFor(ReadProxyEnvironment(url->is_https(), system_), url->host());
      // The server part only: a proxy's credentials stay out.
      if (proxy) line += " via proxy " + proxy->server;
    }
    write_line_(line + "\n");

    HttpRequest request = original;
    std::optional<CountingObserver> observer;
    if (original.answer_observer != nullptr) {
      observer.emplace(original.answer_observer);
      request.answer_observer = &*observer;
    }
    uint64_t sent = 0;
    request.upload_progress = [&sent, &original](uint64_t now, uint64_t total) {
      sent = std::max(sent, now);
      if (original.upload_progress) original.upload_progress(now, total);
    };
    const int64_t started = system_.SteadyMs();
    Result<HttpResponse> response = send(request);
    const int64_t took = system_.SteadyMs() - started;

    line = std::string(kPrefix) + original.method + " " + AddressWithoutQuery(original.url) + ": ";
    std::string start;
    uint64_t received = 0;
    if (response) {
      sent = original.body.size();
      line += response->status.empty() ? std::to_string(response->status_code) : response->status;
      received = response->body.size();
      start = response->body.substr(0, kExcerptSize);
    } else {
      line += "failed: " + response.error().message;
    }
    if (observer) {
      received = observer->received();
      start = observer->start();
    }
    line += ", " + std::to_string(sent) + " bytes sent, " + std::to_string(received) +
            " bytes received, " + std::to_string(took) + " ms";
    const bool success = response && response->status_code >= 200 && response->status_code < 300;
    if (response && !success && !start.empty()) {
      if (AnswerNamesCredential(start)) {
        line += "; body left out: it names a credential";
      } else {
        for (const std::string& secret : SecretsOf(original, url ? &*url : nullptr)) {
          start = MaskSecret(std::move(start), secret);
        }
        line += "; body: " + Printable(start);
      }
    }
    write_line_(line + "\n");
    return response;
  }

 private:
  const platform::System& system_;
  std::function<void(std::string_view)>& write_line_;
};

}  // namespace

bool RequestTraceWanted(const platform::System& system) {
  const std::optional<std::string> value = system.GetEnv("CRV_DEBUG");
  if (!value) return false;
  for (std::string_view word : Split(*value, ',')) {
    if (base::Trim(word) == "http") return true;
  }
  return false;
}

Sender TracedSender(Sender send, const platform::System& system,
                    std::function<void(std::string_view line)> write_line) {
  auto shared_write =
      std::make_shared<std::function<void(std::string_view)>>(std::move(write_line));
  return [send = std::move(send), &system, shared_write](const HttpRequest& request) {
    return Trace(system, *shared_write).Send(send, request);
  };
}

}  // namespace crv::net
