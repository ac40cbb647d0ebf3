// The WinHTTP transport under the request front, against servers on the
// loopback address: what goes on the wire, and how WinHTTP's answers,
// failures and the phase limits it is given come back. The front's own
// rules are tested over a fake transport (net/http_client_test.cpp).
#include <winsock2.h>
// After winsock2.h, which it needs.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <ws2tcpip.h>

#include <atomic>
#include <chrono>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "net/http_client.h"
#include "net/transport.h"
#include "platform/testing/fake_system.h"

namespace crv::net {
namespace {

using std::chrono::milliseconds;
using ::testing::StartsWith;

// A socket listening on 127.0.0.1 at a port the system picks, which it
// returns; Winsock is started for it, and WSACleanup is the caller's.
SOCKET ListenOnLoopback(int backlog, int& port) {
  WSADATA data;
  WSAStartup(MAKEWORD(2, 2), &data);
  const SOCKET listener = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
  listen(listener, backlog);
  int size = sizeof address;
  getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size);
  port = ntohs(address.sin_port);
  return listener;
}

// A one-connection server on 127.0.0.1: it reads the request's head and
// Content-Length body, writes `reply` as it is and, when `hold`, keeps the
// connection open without a further word until it is destroyed.
class OneShotServer {
 public:
  OneShotServer(std::string reply, bool hold) : reply_(std::move(reply)), hold_(hold) {
    listener_ = ListenOnLoopback(1, port_);
    thread_ = std::thread([this] { Serve(); });
  }
  ~OneShotServer() {
    stop_ = true;
    closesocket(listener_);
    thread_.join();
    WSACleanup();
  }
  int port() const { return port_; }
  std::string Url(const std::string& scheme, const std::string& path) const {
    return scheme + "://localhost:" + std::to_string(port_) + path;
  }
  // Valid once the request was answered.
  const std::string& received() const { return received_; }

 private:
  void Serve() {
    const SOCKET connection = accept(listener_, nullptr, nullptr);
    if (connection == INVALID_SOCKET) return;
    char buffer[4096];
    size_t head_end = std::string::npos;
    size_t wanted = 0;
    while (head_end == std::string::npos || received_.size() < head_end + 4 + wanted) {
      // A client that never finishes its request (a TLS handshake here) is
      // waited for only until the server ends.
      fd_set readable;
      FD_ZERO(&readable);
      FD_SET(connection, &readable);
      timeval wait{0, 50000};
      const int ready = select(0, &readable, nullptr, nullptr, &wait);
      if (ready == 0 && !stop_) continue;
      if (ready <= 0) break;
      const int got = recv(connection, buffer, sizeof buffer, 0);
      if (got <= 0) break;
      received_.append(buffer, static_cast<size_t>(got));
      if (head_end == std::string::npos &&
          (head_end = received_.find("\r\n\r\n")) != std::string::npos) {
        const size_t at = received_.find("Content-Length: ");
        if (at != std::string::npos && at < head_end)
          wanted = std::stoul(received_.substr(at + 16));
      }
    }
    if (!stop_) send(connection, reply_.data(), static_cast<int>(reply_.size()), 0);
    while (hold_ && !stop_) std::this_thread::sleep_for(milliseconds(20));
    closesocket(connection);
  }

  std::string reply_;
  bool hold_;
  std::string received_;
  SOCKET listener_ = INVALID_SOCKET;
  int port_ = 0;
  std::atomic<bool> stop_ = false;
  std::thread thread_;
};

const platform::FakeSystem kNoVariables;

HttpRequest Post(const std::string& url) {
  HttpRequest request;
  request.method = "POST";
  request.url = url;
  request.headers = {{"Content-Type", "application/json"}};
  request.body = R"({"a":1})";
  return request;
}

TEST(WinHttpTransportTest, SendsTheHopAndHandsBackTheAnswer) {
  OneShotServer server("HTTP/1.1 201 Made\r\nContent-Length: 2\r\n\r\nok", false);
  auto response = Send(Post(server.Url("http", "/a b?key=secret")), kNoVariables);
  ASSERT_TRUE(response) << response.error().message;
  EXPECT_EQ(response->status_code, 201);
  EXPECT_EQ(response->status, "201 Made");
  EXPECT_EQ(response->body, "ok");
  EXPECT_THAT(server.received(), StartsWith("POST /a%20b?key=secret HTTP/1.1\r\n"));
  EXPECT_NE(server.received().find("\r\nContent-Type: application/json\r\n"), std::string::npos);
  EXPECT_NE(server.received().find("\r\nAccept-Encoding: gzip\r\n"), std::string::npos);
  EXPECT_TRUE(server.received().ends_with("\r\n\r\n{\"a\":1}"));
}

TEST(WinHttpTransportTest, PhasesAreGivenUpAtTheLimitsGiven) {
  // As in the program's own limits, the idle one is the longest: WinHTTP's
  // own wait for a byte, set to it, would otherwise end a handshake first.
  const TimeLimits limits{milliseconds(2000), milliseconds(1000), milliseconds(3000)};
  struct Case {
    const char* name;
    const char* scheme;
    std::string reply;
    const char* outcome;  // the error's cause as a pattern, or the answer
  };
  const Case cases[] = {
      // Wine reports the connection only once the handshake is done, so
      // there the set-up's limit ends a handshake that never comes.
      {"no handshake", "https", "",
       "(TLS handshake timeout|Failed to connect to localhost port [0-9]+ after [0-9]+ ms: "
       "Timeout was reached)"},
      {"no answer", "http", "",
       "Operation too slow. Less than 1 bytes/sec transferred the last 3 seconds"},
      {"a head, then nothing", "http", "HTTP/1.1 200 OK\r\nContent-Length: 40\r\n\r\n{",
       "200 OK {"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OneShotServer server(c.reply, true);
    const std::string url = server.Url(c.scheme, "/x");
    auto response = Send(Post(url), SystemTransport(), kNoVariables, limits);
    if (response) {
      EXPECT_EQ(response->status + " " + response->body, c.outcome);
    } else {
      const std::string prefix = "Post \"" + url + "\": ";
      ASSERT_THAT(response.error().message, StartsWith(prefix));
      const std::string cause = response.error().message.substr(prefix.size());
      EXPECT_TRUE(std::regex_match(cause, std::regex(c.outcome))) << cause;
    }
  }
}

// A plain-HTTP proxy on 127.0.0.1 that asks for basic credentials: each
// request, on a connection of its own, is answered 407 until one carries
// the credentials, then 200. It keeps the heads it was sent.
class ChallengingProxy {
 public:
  ChallengingProxy() {
    listener_ = ListenOnLoopback(4, port_);
    thread_ = std::thread([this] { Serve(); });
  }
  ~ChallengingProxy() {
    closesocket(listener_);
    thread_.join();
    WSACleanup();
  }
  int port() const { return port_; }
  // Valid once the request was answered.
  const std::vector<std::string>& heads() const { return heads_; }

 private:
  void Serve() {
    for (;;) {
      const SOCKET connection = accept(listener_, nullptr, nullptr);
      if (connection == INVALID_SOCKET) return;
      std::string received;
      char buffer[4096];
      size_t head_end = std::string::npos;
      while ((head_end = received.find("\r\n\r\n")) == std::string::npos) {
        const int got = recv(connection, buffer, sizeof buffer, 0);
        if (got <= 0) break;
        received.append(buffer, static_cast<size_t>(got));
      }
      if (head_end != std::string::npos) {
        heads_.push_back(received.substr(0, head_end + 2));
        const std::string reply =
            heads_.back().find("\r\nProxy-Authorization: ") == std::string::npos
                ? "HTTP/1.1 407 Proxy Authentication Required\r\nProxy-Authenticate: Basic "
                  "realm=\"test\"\r\nContent-Length: 0\r\nConnection: close\r\n\r\n"
                : "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok";
        send(connection, reply.data(), static_cast<int>(reply.size()), 0);
        shutdown(connection, SD_SEND);
        while (recv(connection, buffer, sizeof buffer, 0) > 0) {
        }
      }
      closesocket(connection);
    }
  }

  std::vector<std::string> heads_;
  SOCKET listener_ = INVALID_SOCKET;
  int port_ = 0;
  std::thread thread_;
};

TEST(WinHttpTransportTest, AProxysChallengeIsAnsweredWithTheCredentialsOfItsAddress) {
  struct Case {
    const char* name;
    const char* user_part;    // before the proxy's host in HTTP_PROXY
    int status;               // of the answer crv gets
    const char* credentials;  // in the last head the proxy saw, or nullptr for none
  };
  const Case cases[] = {
      // user:p@ss:word, its at sign and colon written as escapes
      {"user and password", "user:p%40ss%3Aword@", 200,
       "\r\nProxy-Authorization: Basic dXNlcjpwQHNzOndvcmQ=\r\n"},
      {"no user: the 407 is the answer", "", 407, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ChallengingProxy proxy;
    platform::FakeSystem system;
    system.variables["HTTP_PROXY"] =
        std::string("http://") + c.user_part + "localhost:" + std::to_string(proxy.port());
    // Without a body: Wine sends the credentials on a request of its own,
    // and a body written apart from the head is not in it.
    HttpRequest request;
    request.method = "GET";
    request.url = "http://origin.example/x";
    auto response = Send(request, system);
    ASSERT_TRUE(response) << response.error().message;
    EXPECT_EQ(response->status_code, c.status);
    ASSERT_FALSE(proxy.heads().empty());
    // Windows sends the credentials with the request it sends again; Wine
    // once more after that, on the next 407.
    EXPECT_LE(proxy.heads().size(), c.credentials != nullptr ? 3u : 1u);
    if (c.credentials != nullptr) {
      EXPECT_NE(proxy.heads().back().find(c.credentials), std::string::npos)
          << proxy.heads().back();
    }
  }
}

}  // namespace
}  // namespace crv::net
