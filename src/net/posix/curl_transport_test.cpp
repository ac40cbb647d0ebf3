// The libcurl transport under the request front, against local servers:
// what goes on the wire and how libcurl's answers and failures come back.
// The front's own rules are tested over a fake transport
// (net/http_client_test.cpp).
#include <arpa/inet.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "codec/testing/gzip.h"
#include "net/http_client.h"
#include "net/posix/curl_library.h"
#include "net/posix/curl_send.h"
#include "net/transport.h"
#include "platform/testing/fake_system.h"

namespace crv::net {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

// A socket listening on 127.0.0.1 at a port the system picks; `address`
// is set to where.
int ListenOnLoopback(int backlog, sockaddr_in& address) {
  const int listener = socket(AF_INET, SOCK_STREAM, 0);
  // Zeroing leaves `sin_port` at 0, which is what asks bind for a free port; getsockname below
  // then overwrites the struct with the port that was given.
  address = {};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
  listen(listener, backlog);
  socklen_t size = sizeof address;
  getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size);
  return listener;
}

// A one-connection plain-HTTP server on 127.0.0.1: it records the request's
// bytes (head and Content-Length body) and writes `reply` as it is; when
// `hold`, it then keeps the connection open without a further word until it
// is destroyed.
class OneShotServer {
 public:
  // The socket listens before the thread starts, so a client may connect as soon as the
  // constructor returns: the system queues the connection until Serve accepts it. The thread
  // starts last, when the listener and port it relies on are set.
  explicit OneShotServer(std::string reply, bool hold = false)
      : reply_(std::move(reply)), hold_(hold) {
    sockaddr_in address;
    listener_ = ListenOnLoopback(1, address);
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { Serve(); });
  }
  // The order matters. `stop_` goes first so that Serve's loops end at their next look; the
  // shutdown wakes an accept still waiting because no client ever came; the listener is closed
  // only after the join, when the thread can no longer use it.
  ~OneShotServer() {
    stop_ = true;
    shutdown(listener_, SHUT_RDWR);
    thread_.join();
    close(listener_);
  }
  // With an empty path the text before the port is 17 characters long, so the tests take
  // `Url("").substr(17)` for the port alone. `Url(...).substr(4)` drops "http" and lets a test put
  // another scheme in front.
  std::string Url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }
  // Valid once the request was answered (after Send returned).
  const std::string& received() const { return received_; }

 private:
  // Runs on the server's thread, for a single connection: reads the request until it is whole,
  // writes the reply, holds the line if asked to, and closes. A test that makes two requests
  // therefore needs two servers.
  void Serve() {
    const int connection = accept(listener_, nullptr, nullptr);
    if (connection < 0) return;
    char buffer[4096];
    size_t head_end = std::string::npos;
    size_t wanted = 0;
    // Until the blank line is found `head_end` is npos, and the first test keeps the sum from
    // being worked out with it. After that the 4 stands for "\r\n\r\n": with the 7-byte body of
    // Post and a head ending at 120, reading goes on until 131 bytes are in.
    while (head_end == std::string::npos || received_.size() < head_end + 4 + wanted) {
      // A client that never finishes its request (a TLS handshake here) is
      // waited for only until the server ends.
      pollfd readable{connection, POLLIN, 0};
      // The 50 ms bound is what lets a silent connection notice `stop_`; a plain read would block
      // and the destructor's join with it. A timeout with `stop_` unset just polls again, while
      // one after it, or a failed poll, leaves the loop.
      const int ready = poll(&readable, 1, 50);
      if (ready == 0 && !stop_) continue;
      if (ready <= 0) break;
      const ssize_t got = read(connection, buffer, sizeof buffer);
      if (got <= 0) break;
      received_.append(buffer, static_cast<size_t>(got));
      // The search covers all bytes received so far, so a blank line split between two reads is
      // still found. Once found it is not looked for again, and bytes of the body cannot move it.
      if (head_end == std::string::npos &&
          (head_end = received_.find("\r\n\r\n")) != std::string::npos) {
        // The name is matched in the spelling libcurl sends and only within the head, so the same
        // words in a body don't count. It is 16 characters long with its colon and blank; stoul
        // stops at the "\r" after the digits. Without the header `wanted` stays 0 and the head is
        // the whole request.
        const size_t at = received_.find("Content-Length: ");
        if (at != std::string::npos && at < head_end)
          wanted = std::stoul(received_.substr(at + 16));
      }
    }
    // A client that has heard enough may hang up before all is written.
    if (!stop_ && send(connection, reply_.data(), reply_.size(), MSG_NOSIGNAL) < 0) {
      // the client went away; nothing to do
    }
    while (hold_ && !stop_) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // The close is itself part of some answers: it is how a client learns that a body shorter than
    // its announced length has broken off, or that no answer is coming at all.
    close(connection);
  }

  std::string reply_;
  bool hold_;
  // Set by the destructor on the test's thread and read by Serve on its own, hence atomic.
  std::atomic<bool> stop_ = false;
  // Appended to by Serve without a lock. It no longer grows once the reply is being written, since
  // the reading loop is over by then.
  std::string received_;
  int listener_ = -1;
  int port_ = 0;
  std::thread thread_;
};

// No proxy and the system's own trust store, whatever the environment of
// the tests holds.
const platform::FakeSystem kNoVariables;

// The body is 7 bytes long, and the heads expected below spell out that Content-Length; changing
// it here means changing them too.
HttpRequest Post(const std::string& url, std::vector<Header> headers = {}) {
  HttpRequest request;
  request.method = "POST";
  request.url = url;
  request.headers = std::move(headers);
  request.body = R"({"a":1})";
  return request;
}

// The whole request is compared, not parts of it, so a header libcurl adds by itself, such as
// Accept or Expect, fails the test. HeaderLines keeps those out by handing libcurl their names
// with no value.
TEST(HttpClientTest, SendsOnlyTheGivenHeadersWithTheBody) {
  OneShotServer server("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok");
  auto response = Send(Post(server.Url("/api/x?key=secret"),
                            {{"Content-Type", "application/json"}, {"Accept-Encoding", "gzip"}}),
                       kNoVariables);
  ASSERT_TRUE(response) << response.error().message;
  EXPECT_EQ(response->status_code, 200);
  EXPECT_EQ(response->status, "200 OK");
  EXPECT_EQ(response->body, "ok");
  const std::string expected_head =
      "POST /api/x?key=secret HTTP/1.1\r\nHost: 127.0.0.1:" + server.Url("").substr(17) +
      "\r\nContent-Type: application/json\r\nAccept-Encoding: gzip\r\nContent-Length: 7\r\n\r\n"
      R"({"a":1})";
  EXPECT_EQ(server.received(), expected_head);
}

// Covers four treatments in one address: a blank becomes %20 in path and query alike, the two
// bytes of a UTF-8 letter become an escape each, an escape already there stays %41 instead of
// turning into %2541, and everything from "#" on is left out.
TEST(HttpClientTest, PathCharactersAreEscapedAndTheFragmentIsNotSent) {
  OneShotServer server("HTTP/1.1 204 No Content\r\n\r\n");
  auto response = Send(Post(server.Url("/a b/\xC3\xA9%41?q=x y#frag")), kNoVariables);
  ASSERT_TRUE(response) << response.error().message;
  EXPECT_THAT(server.received(), StartsWith("POST /a%20b/%C3%A9%41?q=x%20y HTTP/1.1\r\n"));
}

// Follows a status line through ParseStatusLine and StatusText to the response. 503 without a
// phrase gets the standard one; 599 has none, so the text is the bare number with no blank after
// it.
TEST(HttpClientTest, StatusText) {
  struct Case {
    const char* name;
    std::string status_line;
    int code;
    const char* text;
  };
  const Case cases[] = {
      {"own phrase", "HTTP/1.1 404 Not Found", 404, "404 Not Found"},
      {"custom phrase", "HTTP/1.1 503 Come Back Later", 503, "503 Come Back Later"},
      {"no phrase", "HTTP/1.1 503 ", 503, "503 Service Unavailable"},
      {"no phrase, unknown code", "HTTP/1.1 599 ", 599, "599"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OneShotServer server(c.status_line + "\r\nContent-Length: 4\r\n\r\nbody");
    auto response = Send(Post(server.Url("/")), kNoVariables);
    ASSERT_TRUE(response) << response.error().message;
    EXPECT_EQ(response->status_code, c.code);
    EXPECT_EQ(response->status, c.text);
    EXPECT_EQ(response->body, "body");
  }
}

using codec::testing::Gzip;

// Both halves get the same packed reply. When the caller names no Accept-Encoding, one is added
// and the body comes back unpacked; when the caller names it, the body comes back as sent. libcurl
// decodes in neither case, since SetDefaults turns its content decoding off.
TEST(HttpClientTest, GzipIsUndoneOnlyWhenTheClientAskedForIt) {
  const std::string packed = Gzip("unpacked text");
  const std::string reply = "HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\nContent-Length: " +
                            std::to_string(packed.size()) + "\r\n\r\n" + packed;
  {
    OneShotServer server(reply);
    auto response = Send(Post(server.Url("/")), kNoVariables);
    ASSERT_TRUE(response) << response.error().message;
    EXPECT_EQ(response->body, "unpacked text");
    EXPECT_THAT(server.received(), HasSubstr("\r\nAccept-Encoding: gzip\r\n"));
  }
  {
    OneShotServer server(reply);
    auto response = Send(Post(server.Url("/"), {{"Accept-Encoding", "gzip"}}), kNoVariables);
    ASSERT_TRUE(response) << response.error().message;
    EXPECT_EQ(response->body, packed);
  }
}

TEST(HttpClientTest, GzipIsUndoneWhenAskedAlthoughTheCallerAnnouncedIt) {
  const std::string packed = Gzip("unpacked text");
  OneShotServer server("HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\nContent-Length: " +
                       std::to_string(packed.size()) + "\r\n\r\n" + packed);
  HttpRequest request =
      Post(server.Url("/"), {{"Content-Type", "application/json"}, {"Accept-Encoding", "gzip"}});
  // This overrides the rule of the test above, where a caller's own Accept-Encoding leaves the
  // body packed.
  request.decode_gzip = true;
  auto response = Send(request, kNoVariables);
  ASSERT_TRUE(response) << response.error().message;
  EXPECT_EQ(response->body, "unpacked text");
  // The caller's header goes out once, where the caller put it.
  EXPECT_THAT(server.received(),
              HasSubstr("\r\nContent-Type: application/json\r\nAccept-Encoding: gzip\r\n"
                        "Content-Length: 7\r\n\r\n"));
}

TEST(HttpClientTest, SameOriginRequestsRefuseRedirectsElsewhere) {
  OneShotServer elsewhere("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok");
  OneShotServer server("HTTP/1.1 307 Temporary Redirect\r\nLocation: " +
                       elsewhere.Url("/steal?key=secret") + "\r\nContent-Length: 0\r\n\r\n");
  HttpRequest request = Post(server.Url("/sign-in?key=secret"));
  request.redirects = Redirects::kSameOrigin;
  auto response = Send(request, kNoVariables);
  ASSERT_FALSE(response);
  EXPECT_EQ(response.error().message, "Post \"" + server.Url("/sign-in") +
                                          "\": redirect to another host refused: \"" +
                                          elsewhere.Url("/steal") + "\"");
  Send(Post(elsewhere.Url("/")), kNoVariables);  // the other server's one connection, its first
  // Had the redirect been followed, the server's single connection would have been spent on it and
  // the request recorded here would start with "POST /steal".
  EXPECT_THAT(elsewhere.received(), StartsWith("POST / HTTP/1.1\r\n"));
}

TEST(HttpClientTest, BodiesOfEverySizeArriveWhole) {
  struct Case {
    const char* name;
    size_t size;
    bool chunked;
  };
  const Case cases[] = {
      {"small, known length", 10, false},
      {"large, known length", (9 << 20) + 7, false},
      {"small, chunked", 10, true},
      // Sizes just past the in-object buffer, where the library rounds up.
      {"16 bytes, chunked", 16, true},
      {"20 bytes, chunked", 20, true},
      {"29 bytes, chunked", 29, true},
      {"large, chunked over several blocks", (17 << 20) + 7, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string body(c.size, '\0');
    // The pattern repeats every 23 bytes, which shares no factor with a power of two, so a block
    // of such a size that is lost, doubled or moved to a neighbour's place changes the letters.
    for (size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>('a' + i % 23);
    std::string reply = "HTTP/1.1 200 OK\r\n";
    if (c.chunked) {
      reply += "Transfer-Encoding: chunked\r\n\r\n";
      // Chunks of 100000 bytes, each led by its length in hexadecimal: "186a0" for a full one, "a"
      // for the 10-byte body. The largest body, 17825799 bytes, makes 178 full chunks and a last
      // one of 25799.
      for (size_t at = 0; at < body.size(); at += 100000) {
        const std::string piece = body.substr(at, 100000);
        char size[32];
        std::snprintf(size, sizeof size, "%zx\r\n", piece.size());
        reply += size + piece + "\r\n";
      }
      // The chunk of length 0 marks the end; without it the body would count as broken off.
      reply += "0\r\n\r\n";
    } else {
      reply += "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    }
    OneShotServer server(reply);
    auto response = Send(Post(server.Url("/")), kNoVariables);
    ASSERT_TRUE(response) << response.error().message;
    EXPECT_EQ(response->body.size(), body.size());
    // Compared inside EXPECT_TRUE so that a failure does not print megabytes of text; the size
    // check above tells a short body from a garbled one.
    EXPECT_TRUE(response->body == body);
  }
}

TEST(HttpClientTest, TheUploadIsToldAsItGoesOut) {
  OneShotServer server("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok");
  HttpRequest request = Post(server.Url("/"));
  request.body.assign((8 << 20) + 5, 'b');
  const uint64_t size = request.body.size();
  std::vector<std::pair<uint64_t, uint64_t>> told;
  // Called from within Send, by way of libcurl's progress callback, so `told` is complete and no
  // longer changing when Send returns.
  request.upload_progress = [&](uint64_t sent, uint64_t total) { told.emplace_back(sent, total); };
  auto response = Send(request, kNoVariables);
  ASSERT_TRUE(response) << response.error().message;
  EXPECT_EQ(server.received().size(), server.received().find("\r\n\r\n") + 4 + size);
  ASSERT_FALSE(told.empty());
  EXPECT_EQ(told.back(), std::make_pair(size, size));
  // Counts reports strictly between nothing and everything. At least one must come: telling only
  // the start and the end would satisfy the other checks but is no progress.
  size_t partway = 0;
  for (size_t i = 0; i < told.size(); ++i) {
    EXPECT_EQ(told[i].second, size);
    if (i > 0) {
      // Equal neighbours are fine, since the progress callback also runs when no further byte has
      // gone out; only a step back is wrong.
      EXPECT_GE(told[i].first, told[i - 1].first);
    }
    if (told[i].first > 0 && told[i].first < size) ++partway;
  }
  EXPECT_GT(partway, 0u);
}

TEST(HttpClientTest, AnAnswerWhoseBodyBreaksOffKeepsWhatArrived) {
  // The announced length is a hint: 4 GiB announced costs only what came.
  for (const char* length : {"100", "4294967296"}) {
    SCOPED_TRACE(length);
    OneShotServer server("HTTP/1.1 200 OK\r\nContent-Length: " + std::string(length) +
                         "\r\n\r\n{\"results\":[]}");
    auto response = Send(Post(server.Url("/")), kNoVariables);
    // The server closes after 14 bytes, short of either length, which libcurl reports as a failed
    // transfer. As the head has arrived, the result is still an answer holding those 14 bytes.
    ASSERT_TRUE(response) << response.error().message;
    EXPECT_EQ(response->body, "{\"results\":[]}");
  }
}

// Records what it is shown and ends the transfer once it has seen
// `enough` bytes.
struct PieceRecorder : AnswerObserver {
  // The default is out of reach, so a recorder left as it is sees the whole body.
  size_t enough = SIZE_MAX;
  // A list, not a single code, so that a head shown twice is noticed.
  std::vector<int> heads;
  std::string seen;
  size_t pieces = 0;

  void Head(int status_code) override { heads.push_back(status_code); }
  // The bytes are added before the count is compared, so the piece that reaches `enough` is kept
  // in `seen` as well; reaching it exactly already ends the transfer.
  bool Piece(std::string_view bytes) override {
    seen.append(bytes);
    ++pieces;
    return seen.size() < enough;
  }
};

TEST(HttpClientTest, AnObserverSeesTheBodyAsItArrivesAndCanEndIt) {
  // These 4 MiB are the 4194304 bytes that the replies below announce in figures; the two must
  // change together.
  std::string text(4 << 20, '\0');
  for (size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char>('a' + i % 23);
  const std::string packed = Gzip(text);
  struct Case {
    const char* name;
    std::string reply;
    size_t enough;
    bool gzip;
  };
  const Case cases[] = {
      {"whole body", "HTTP/1.1 201 Created\r\nContent-Length: 4194304\r\n\r\n" + text, SIZE_MAX,
       false},
      {"ended early", "HTTP/1.1 200 OK\r\nContent-Length: 4194304\r\n\r\n" + text, 1, false},
      {"gzip undone, ended early",
       "HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\nContent-Length: " +
           std::to_string(packed.size()) + "\r\n\r\n" + packed,
       100000, true},
      {"server error", "HTTP/1.1 503 Down\r\nContent-Length: 4\r\n\r\ndown", SIZE_MAX, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OneShotServer server(c.reply);
    PieceRecorder recorder;
    recorder.enough = c.enough;
    // The caller's own Accept-Encoding means that gzip is undone only in the case that sets
    // `decode_gzip`.
    HttpRequest request = Post(server.Url("/"), {{"Accept-Encoding", "gzip"}});
    request.decode_gzip = c.gzip;
    request.answer_observer = &recorder;
    auto response = Send(request, kNoVariables);
    // Ending the transfer early is no failure: the transport notes that the receiver stopped it
    // and reports success although libcurl returns an error.
    ASSERT_TRUE(response) << response.error().message;
    ASSERT_EQ(recorder.heads.size(), 1u);
    EXPECT_EQ(recorder.heads[0], response->status_code);
    EXPECT_TRUE(response->body == recorder.seen);
    if (c.enough == SIZE_MAX) {
      EXPECT_EQ(response->body.size(), c.reply.size() - c.reply.find("\r\n\r\n") - 4);
    } else {
      // Nothing after the piece that was enough.
      EXPECT_GE(response->body.size(), c.enough);
      EXPECT_LT(response->body.size(), text.size());
      EXPECT_TRUE(text.starts_with(response->body));
    }
  }
}

TEST(HttpClientTest, NoAnswerNamesMethodAndAddressWithoutQuery) {
  OneShotServer server("");  // closes without a word
  HttpRequest put = Post(server.Url("/users/u/m.json?auth=token-123"));
  put.method = "PUT";
  auto response = Send(put, kNoVariables);
  ASSERT_FALSE(response);
  // Only the start is compared, because the cause after it is libcurl's wording. The method is
  // written "Put" in errors though it was given as "PUT".
  EXPECT_THAT(response.error().message,
              StartsWith("Put \"" + server.Url("/users/u/m.json") + "\": "));
  EXPECT_THAT(response.error().message, Not(HasSubstr("token-123")));
}

TEST(HttpClientTest, RefusedConnection) {
  int port;
  {
    OneShotServer probe("");
    // The probe exists to learn a port that was free a moment ago. Its listener is closed at the
    // end of the block, so the request below finds nobody there.
    port = std::stoi(probe.Url("").substr(17));
    Send(Post(probe.Url("/")), kNoVariables);  // lets the probe finish
  }
  auto response =
      Send(Post("https://127.0.0.1:" + std::to_string(port) + "/x?key=k"), kNoVariables);
  ASSERT_FALSE(response);
  EXPECT_THAT(response.error().message,
              StartsWith("Post \"https://127.0.0.1:" + std::to_string(port) + "/x\": "));
}

TEST(HttpClientTest, ProxyAndTrustStoreComeFromTheGivenSystem) {
  // The server stands in for a proxy: it gets the whole address. The
  // process's own NO_PROXY, which would exempt the host, is not the one
  // the system names.
  OneShotServer proxy("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok");
  platform::FakeSystem with_proxy;
  with_proxy.variables["HTTP_PROXY"] = proxy.Url("");
  const std::optional<std::string> saved = platform::RealSystem().GetEnv("NO_PROXY");
  // Set in the real environment on purpose: if libcurl read it, the request would bypass the
  // proxy. SetRequest hands libcurl an empty list of exempt hosts, which keeps it from looking.
  setenv("NO_PROXY", "api.example", 1);
  auto through = Send(Post("http://api.example/x"), with_proxy);
  // Restored before the first ASSERT, which would leave the test at once and pass the changed
  // variable on to the tests after it.
  if (saved) {
    setenv("NO_PROXY", saved->c_str(), 1);
  } else {
    unsetenv("NO_PROXY");
  }
  ASSERT_TRUE(through) << through.error().message;
  EXPECT_EQ(through->body, "ok");
  EXPECT_THAT(proxy.received(), StartsWith("POST http://api.example/x HTTP/1.1\r\n"));

  // A trust store that does not exist fails the handshake before it starts.
  OneShotServer server("");
  platform::FakeSystem with_store;
  with_store.variables["SSL_CERT_FILE"] = "/nonexistent/crv-ca.pem";
  const std::string url = "https" + server.Url("/").substr(4);
  auto refused = Send(Post(url), with_store);
  ASSERT_FALSE(refused);
  EXPECT_THAT(refused.error().message, StartsWith("Post \"" + url + "\": "));
  EXPECT_THAT(refused.error().message, HasSubstr("/nonexistent/crv-ca.pem"));
}

// The errors are compared in full, query left out, so each address must be refused by the front's
// checks and not by libcurl, whose words differ. An address without "://" has an empty scheme,
// which is what its error quotes.
TEST(HttpClientTest, AddressesThatCannotFormARequestSendNothing) {
  struct Case {
    const char* url;
    const char* error;
  };
  const Case cases[] = {
      {"https://bad host.example/x?key=1",
       "Post \"https://bad host.example/x\": invalid character \" \" in host name"},
      {"https://h.example:99999/x",
       "Post \"https://h.example:99999/x\": invalid port \":99999\" "
       "after host"},
      {"https://h.example:ab/x",
       "Post \"https://h.example:ab/x\": invalid port \":ab\" after host"},
      {"https:///x", "Post \"https:///x\": no Host in request URL"},
      {"ftp://h.example/x", "Post \"ftp://h.example/x\": unsupported protocol scheme \"ftp\""},
      {"h.example/x", "Post \"h.example/x\": unsupported protocol scheme \"\""},
      {"https://h.example/a%zz", "Post \"https://h.example/a%zz\": invalid URL escape \"%zz\""},
      {"https://h.example/a\nb",
       "Post \"https://h.example/a\nb\": invalid control character in URL"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    auto response = Send(Post(c.url), kNoVariables);
    ASSERT_FALSE(response);
    EXPECT_EQ(response.error().message, c.error);
  }
}

TEST(HttpClientTest, RefusalsInTheirOwnWords) {
  struct Case {
    const char* name;
    std::string reply;
    bool through_proxy;
    const char* cause;
  };
  const Case cases[] = {
      {"a header line beyond libcurl's bound",
       "HTTP/1.1 200 OK\r\nX-Long: " + std::string(200000, 'a') + "\r\nContent-Length: 0\r\n\r\n",
       false, "answer header too large"},
      {"a proxy that refuses the tunnel", "HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\n\r\n",
       true, "CONNECT tunnel failed, response 403"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OneShotServer server(c.reply);
    platform::FakeSystem system;
    std::string url = server.Url("/x");
    if (c.through_proxy) {
      system.variables["HTTPS_PROXY"] = server.Url("");
      // An https address behind a proxy makes libcurl ask for a tunnel with CONNECT first. The 403
      // answers that request and not the caller's, so it must come back as an error, never as a
      // response with status 403. The host's name is not looked up here, as that is left to the
      // proxy.
      url = "https://api.example/x";
    }
    auto response = Send(Post(url), system);
    ASSERT_FALSE(response);
    EXPECT_EQ(response.error().message, "Post \"" + url + "\": " + c.cause);
  }
}

// A loopback port whose connections are never set up: the listener's queue
// is full and nothing accepts from it, so the system drops every further
// attempt without a word.
class UnansweredPort {
 public:
  UnansweredPort() {
    sockaddr_in address;
    listener_ = ListenOnLoopback(0, address);
    port_ = ntohs(address.sin_port);
    // A queue of length 0 still holds one connection; two more make sure.
    for (int& filler : fillers_) {
      // Non-blocking, so connect returns at once; a blocking one would hang the test on the very
      // attempt that goes unanswered.
      filler = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
      connect(filler, reinterpret_cast<sockaddr*>(&address), sizeof address);
    }
    // Gives the fillers' connections time to take their places in the queue before a test tries
    // the port.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  ~UnansweredPort() {
    for (int filler : fillers_) close(filler);
    close(listener_);
  }
  int port() const { return port_; }

 private:
  int listener_ = -1;
  int port_ = 0;
  // Kept open for as long as the object lives, so that the queue stays full; -1 stands for no
  // socket yet.
  int fillers_[2] = {-1, -1};
};

// The handshake's limit has to be shorter than the connection's: libcurl's bound on setting up
// covers the handshake too and would otherwise strike first, with another message. The idle limit
// of 1000 ms reaches libcurl as whole seconds, hence "the last 1 seconds" in the pattern below.
TEST(HttpClientTest, PhasesAreGivenUpAtTheLimitsGiven) {
  using std::chrono::milliseconds;
  // libcurl measures the idle limit over a few seconds' average: a server
  // that falls silent is given up some 6 s after the limit.
  const TimeLimits limits{milliseconds(2000), milliseconds(500), milliseconds(1000)};
  UnansweredPort unanswered;
  struct Case {
    const char* name;
    std::string url_scheme;  // of the OneShotServer's address; empty: the unanswered port
    std::string reply;
    const char* outcome;  // the error's cause as a pattern, or the answer
  };
  const Case cases[] = {
      {"the connection is never set up", "", "",
       "Failed to connect to 127.0.0.1 port [0-9]+ after [0-9]+ ms: Timeout was reached"},
      {"no handshake", "https", "", "TLS handshake timeout"},
      {"no answer", "http", "",
       "Operation too slow. Less than 1 bytes/sec transferred the last 1 seconds"},
      {"a head, then nothing", "http", "HTTP/1.1 200 OK\r\nContent-Length: 40\r\n\r\n{",
       "200 OK {"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Held open, so silence and not a closed connection is what ends the transfer. In the https
    // case the client's handshake bytes hold no finished HTTP head, and Serve waits in its reading
    // loop until destroyed. In the first case nobody connects, and the destructor wakes the
    // accept.
    OneShotServer server(c.reply, true);
    const std::string url = c.url_scheme.empty()
                                ? "http://127.0.0.1:" + std::to_string(unanswered.port()) + "/x"
                                : c.url_scheme + server.Url("/x").substr(4);
    auto response = Send(Post(url), SystemTransport(), kNoVariables, limits);
    // Running out of time after the head still gives an answer, with the one byte that came: "200
    // OK {". A case that ends on the wrong side fails as well, since its outcome does not fit the
    // other branch.
    if (response) {
      EXPECT_EQ(response->status + " " + response->body, c.outcome);
    } else {
      const std::string prefix = "Post \"" + url + "\": ";
      ASSERT_THAT(response.error().message, StartsWith(prefix));
      const std::string cause = response.error().message.substr(prefix.size());
      // The pattern must match the whole cause, not a part of it; the port and the milliseconds
      // vary from run to run and are left open as digits.
      EXPECT_TRUE(std::regex_match(cause, std::regex(c.outcome))) << cause;
    }
  }
}

TEST(HttpClientTest, MissingLibraryIsAnErrorNotACrash) {
  auto missing = []() -> Result<const CurlLibrary*> {
    auto opened = OpenCurl("libcurl-not-here.so.4");
    // Finding such a library would make the test meaningless, so that is turned into an error
    // whose text fails the check at the end.
    if (opened) return Fail("libcurl-not-here.so.4 was found");
    return std::unexpected(opened.error());
  };
  // Nothing is sent to the address: the transport asks the loader for libcurl before anything else
  // and passes its error on, and the front puts the method and address before it.
  auto response = SendWithCurl(Post("https://h.example/x?key=1"), kNoVariables, missing);
  ASSERT_FALSE(response);
  EXPECT_THAT(response.error().message,
              StartsWith("Post \"https://h.example/x\": cannot load libcurl: "));
}

}  // namespace
}  // namespace crv::net
