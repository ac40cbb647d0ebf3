// The request front's rules, over a fake transport: the same on every
// system, whichever transport carries the hops.
#include "net/http_client.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "codec/testing/gzip.h"
#include "net/testing/fake_transport.h"
#include "platform/testing/fake_system.h"

namespace crv::net {
namespace {

using codec::testing::Gzip;
using std::chrono::milliseconds;

// With no variables set no proxy is chosen, so a test that passes this sees its hops carried
// directly. It is const, so tests can share it without one leaking settings into another.
const platform::FakeSystem kNoVariables;

// The body is 7 bytes long, the total that the upload progress test below counts against. The
// method is POST until a test overwrites it.
HttpRequest Post(std::string url, std::vector<Header> headers = {}) {
  HttpRequest request;
  request.method = "POST";
  request.url = std::move(url);
  request.headers = std::move(headers);
  request.body = R"({"a":1})";
  return request;
}

// `cuts` are offsets into the body at which it is split into pieces: {3, 6} hands "0123456789"
// over as "012", "345" and "6789". With no cuts the body comes as one piece.
FakeHop Answer(int code, std::string body = "", std::vector<size_t> cuts = {}) {
  FakeHop hop;
  hop.head.status_code = code;
  hop.head.status = std::to_string(code);
  // Read while `body` still holds its text, since the next line moves it away. Tests that need an
  // absent or false announced length change this field afterwards.
  hop.head.content_length = body.size();
  hop.body = std::move(body);
  hop.cuts = std::move(cuts);
  return hop;
}

// The body "moved" marks the redirect's own answer: it turns up in a result only when the front
// treats the redirect as the final answer instead of following it.
FakeHop Redirect(int code, std::string location) {
  FakeHop hop = Answer(code, "moved");
  hop.head.location = std::move(location);
  return hop;
}

// The announced length is that of the compressed bytes, because Answer is given the body already
// packed. The front therefore must not hold it against a bound that counts inflated bytes.
FakeHop Gzipped(const std::string& text) {
  FakeHop hop = Answer(200, Gzip(text));
  hop.head.content_encoding = "gzip";
  return hop;
}

TEST(HttpFrontTest, RedirectsAreFollowedByTheRules) {
  struct Case {
    const char* name;
    Redirects policy;
    std::vector<FakeHop> answers;
    std::vector<std::string> carried;  // "METHOD url body"
    std::string outcome;               // the body, or the error
  };
  // The query is there to show where it may appear: it goes out with the first hop, but the errors
  // quote the URL without it.
  const std::string start = "https://a.example/x?key=K";
  // In the chain, the 307 repeats POST with its body, while the 302 turns the next hop into a GET
  // without one, so that carried line ends in a space. "/z?q=1" is resolved against b.example, the
  // host that sent it, not the first one. The ftp target is neither followed nor refused, so the
  // outcome is the redirect's own body.
  const Case cases[] = {
      {"a chain: method and body kept, then dropped after a 302",
       Redirects::kAnyHost,
       {Redirect(307, "https://b.example/y"), Redirect(302, "/z?q=1"), Answer(200, "done")},
       {"POST https://a.example/x?key=K {\"a\":1}", "POST https://b.example/y {\"a\":1}",
        "GET https://b.example/z?q=1 "},
       "done"},
      {"held to its origin: another host refused, nothing sent there",
       Redirects::kSameOrigin,
       {Redirect(307, "https://b.example/steal?key=K")},
       {"POST https://a.example/x?key=K {\"a\":1}"},
       "Post \"https://a.example/x\": redirect to another host refused: "
       "\"https://b.example/steal\""},
      {"held to its origin: its own host followed",
       Redirects::kSameOrigin,
       {Redirect(308, "/y"), Answer(201, "ok")},
       {"POST https://a.example/x?key=K {\"a\":1}", "POST https://a.example/y {\"a\":1}"},
       "ok"},
      {"HTTPS to HTTP refused",
       Redirects::kAnyHost,
       {Redirect(307, "http://a.example/y")},
       {"POST https://a.example/x?key=K {\"a\":1}"},
       "Post \"https://a.example/x\": redirect from HTTPS to HTTP refused: "
       "\"http://a.example/y\""},
      {"a Location of another scheme is the answer",
       Redirects::kAnyHost,
       {Redirect(302, "ftp://a.example/y")},
       {"POST https://a.example/x?key=K {\"a\":1}"},
       "moved"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeTransport transport(c.answers);
    HttpRequest request = Post(start);
    request.redirects = c.policy;
    auto response = Send(request, transport, kNoVariables);
    std::vector<std::string> carried;
    for (const CarriedHop& hop : transport.carried) {
      carried.push_back(hop.method + " " + hop.url + " " + hop.body);
    }
    // Compared even when the request fails, since a refused target must not have been contacted:
    // the list then ends with the hop that answered with the redirect.
    EXPECT_EQ(carried, c.carried);
    EXPECT_EQ(response ? response->body : response.error().message, c.outcome);
  }
}

TEST(HttpFrontTest, TheEleventhRedirectIsNotFollowed) {
  // One scripted answer has to serve every hop, so the redirects never end by themselves. The
  // relative target keeps them on one host, leaving the count as the only rule that can stop them.
  FakeTransport transport({Redirect(307, "/again")});
  auto response = Send(Post("https://a.example/x"), transport, kNoVariables);
  ASSERT_FALSE(response);
  EXPECT_EQ(response.error().message, "Post \"https://a.example/x\": stopped after 10 redirects");
  // The first request plus ten followed redirects make 11 hops; the redirect answering the
  // eleventh is the one refused.
  EXPECT_EQ(transport.carried.size(), 11u);
}

TEST(HttpFrontTest, AnswersBeyondTheBoundAreRefused) {
  const std::string at_limit(1000, 'x');
  FakeHop announced = Answer(200, at_limit + "y");
  // The pieces are 400, 400 and 201 bytes. After two of them 200 bytes of room remain, so the
  // third is refused whole.
  FakeHop unannounced = Answer(200, at_limit + "y", {400, 800});
  unannounced.head.content_length.reset();
  FakeHop lying = Answer(200, at_limit + "y");
  // An announced 10 passes the check made on the head, so only the count of bytes that really
  // arrive can catch this body.
  lying.head.content_length = 10;
  // Pieces of 999 and 2 bytes: one byte of room is left when the second comes. The status 500
  // shows that the bound does not depend on success.
  FakeHop error_beyond = Answer(500, at_limit + "y", {999});
  error_beyond.head.content_length.reset();
  struct Case {
    const char* name;
    FakeHop answer;
    bool taken;
    size_t shown;  // body bytes handed over before the front stopped
  };
  // The shown counts include the piece that was refused, hence 1001 and not 1000. In the gzip case
  // 64 MiB of spaces pack into a far smaller body, and the bound is met while inflating, since it
  // counts decoded bytes.
  const Case cases[] = {
      {"exactly the bound", Answer(200, at_limit, {500}), true, 1000},
      {"a byte more, announced: refused before the body", announced, false, 0},
      {"a byte more in pieces", unannounced, false, 1001},
      {"a byte more than a short announced length", lying, false, 1001},
      {"an error answer beyond", error_beyond, false, 1001},
      {"a small gzip that inflates beyond", Gzipped(std::string(64 << 20, ' ')), false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeTransport transport({c.answer});
    HttpRequest request = Post("https://a.example/x?key=K");
    request.max_body_size = 1000;
    auto response = Send(request, transport, kNoVariables);
    if (c.taken) {
      ASSERT_TRUE(response) << response.error().message;
      EXPECT_EQ(response->body, at_limit);
    } else {
      ASSERT_FALSE(response);
      EXPECT_EQ(response.error().message,
                "Post \"https://a.example/x\": answer larger than 1000 bytes refused");
    }
    // A count of 0 stands for a case where the number is not compared. For gzip the transport
    // hands over compressed bytes, whose number depends on the compressor.
    if (c.shown != 0) {
      EXPECT_EQ(transport.shown, c.shown);
    }
  }
}

TEST(HttpFrontTest, GzipIsAskedForAndUndoneUnlessTheCallerAskedItself) {
  const std::string text = "unpacked text";
  struct Case {
    const char* name;
    std::vector<Header> headers;
    bool decode_gzip;
    std::vector<std::string> sent_encoding;
    bool undone;
  };
  // The last case spells the header in lower case: a search that minded case would miss it and add
  // a second one, giving two encodings instead of one.
  const Case cases[] = {
      {"the front asks", {}, false, {"gzip"}, true},
      {"the caller asks: handed back as it came",
       {{"Accept-Encoding", "gzip"}},
       false,
       {"gzip"},
       false},
      {"the caller asks and has it undone", {{"accept-encoding", "gzip"}}, true, {"gzip"}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeHop hop = Gzipped(text);
    // These cuts fall inside the ten-byte gzip header and right after it, so the inflater has to
    // carry its state from piece to piece.
    hop.cuts = {1, 5, 10};
    FakeTransport transport({hop});
    HttpRequest request = Post("https://a.example/x", c.headers);
    request.decode_gzip = c.decode_gzip;
    auto response = Send(request, transport, kNoVariables);
    ASSERT_TRUE(response) << response.error().message;
    EXPECT_EQ(response->body, c.undone ? text : Gzip(text));
    std::vector<std::string> encodings;
    // Both spellings are collected, so a header added beside the caller's own would show as an
    // extra entry.
    for (const Header& header : transport.carried[0].headers) {
      if (header.name == "Accept-Encoding" || header.name == "accept-encoding") {
        encodings.push_back(header.value);
      }
    }
    EXPECT_EQ(encodings, c.sent_encoding);
  }
}

// Records what it is shown and ends the transfer once it has seen
// `enough` bytes.
struct PieceRecorder : AnswerObserver {
  // At the default the recorder never ends a transfer.
  size_t enough = SIZE_MAX;
  // A list rather than one value, so that a head shown twice, or a redirect's head, is noticed.
  std::vector<int> heads;
  std::string seen;

  void Head(int status_code) override { heads.push_back(status_code); }
  // The piece that reaches `enough` is still recorded whole. With `enough` at 5, "012" leaves 3
  // bytes seen and goes on; "345" makes it 6 and returns false, so "6789" is never shown.
  bool Piece(std::string_view bytes) override {
    seen.append(bytes);
    return seen.size() < enough;
  }
};

TEST(HttpFrontTest, TheObserverSeesTheFinalAnswerAndCanEndIt) {
  const std::string text = "0123456789";
  FakeHop gzipped = Gzipped(text);
  gzipped.cuts = {4, 9};
  FakeHop error = Answer(503, "down");
  FakeHop lying = Answer(200, "{\"results\":[]}");
  lying.head.content_length = uint64_t{4} << 30;  // a hint, never a budget
  struct Case {
    const char* name;
    FakeHop answer;
    size_t enough;
    bool to_observer_only;
    std::string seen;
    std::string body;
  };
  const Case cases[] = {
      {"whole", Answer(200, text, {3, 6}), SIZE_MAX, false, text, text},
      {"ended after the piece that was enough", Answer(200, text, {3, 6}), 5, false, "012345",
       "012345"},
      {"the observer takes the body", Answer(200, text, {3, 6}), SIZE_MAX, true, text, ""},
      {"the observer takes the body, gzip undone", gzipped, SIZE_MAX, true, text, ""},
      {"the observer takes a server error", error, SIZE_MAX, true, "down", ""},
      {"the observer takes a body of a length far beyond", lying, SIZE_MAX, true,
       "{\"results\":[]}", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Every case starts behind a redirect, whose body "moved" would appear in `seen` if pieces
    // were passed on before the final answer.
    FakeTransport transport({Redirect(302, "/y"), c.answer});
    PieceRecorder recorder;
    recorder.enough = c.enough;
    HttpRequest request = Post("https://a.example/x");
    request.answer_observer = &recorder;
    request.body_to_observer_only = c.to_observer_only;
    auto response = Send(request, transport, kNoVariables);
    ASSERT_TRUE(response) << response.error().message;
    // Shown once, and not the redirect's.
    EXPECT_EQ(recorder.heads, std::vector<int>{c.answer.head.status_code});
    EXPECT_EQ(recorder.seen, c.seen);
    // The front appends a piece to the kept body before showing it, so a transfer ended by the
    // observer returns the same bytes that it saw.
    EXPECT_EQ(response->body, c.body);
  }
}

TEST(HttpFrontTest, UploadProgressStartsAgainAfterARedirect) {
  FakeHop moved = Redirect(307, "/y");
  // The pairs are bytes sent and total, reported by the transport during that hop. A 307 keeps the
  // body, so the second hop uploads the 7 bytes again.
  moved.uploaded = {{0, 7}, {4, 7}, {7, 7}};
  FakeHop done = Answer(200, "ok");
  done.uploaded = {{7, 7}};
  FakeHop zero_total = Answer(200, "ok");
  zero_total.uploaded = {{0, 0}};
  FakeTransport transport({moved, done});
  std::vector<std::pair<uint64_t, uint64_t>> told;
  HttpRequest request = Post("https://a.example/x");
  request.upload_progress = [&](uint64_t sent, uint64_t total) { told.emplace_back(sent, total); };
  ASSERT_TRUE(Send(request, transport, kNoVariables));
  const std::vector<std::pair<uint64_t, uint64_t>> expected = {{0, 7}, {4, 7}, {7, 7}, {7, 7}};
  EXPECT_EQ(told, expected);

  // A display that throws stops nothing; a total of 0 is never told.
  FakeTransport again({moved, zero_total});
  int calls = 0;
  request.upload_progress = [&](uint64_t, uint64_t) {
    // Counted before the throw, so calls that fail are included.
    ++calls;
    throw std::runtime_error("display gone");
  };
  ASSERT_TRUE(Send(request, again, kNoVariables));
  // Three reports come from the redirect hop, which shows that the first exception did not silence
  // the later ones; the {0, 0} of the second hop adds none.
  EXPECT_EQ(calls, 3);
}

TEST(HttpFrontTest, TimeLimitsGoToEveryHopAsGiven) {
  // Three different values, so that limits swapped on the way to the transport would be noticed.
  const TimeLimits small{milliseconds(300), milliseconds(200), milliseconds(1000)};
  FakeTransport transport({Redirect(307, "/y"), Answer(200)});
  ASSERT_TRUE(Send(Post("https://a.example/x"), transport, kNoVariables, small));
  ASSERT_EQ(transport.carried.size(), 2u);
  for (const CarriedHop& hop : transport.carried) {
    EXPECT_EQ(hop.limits.connect, small.connect);
    EXPECT_EQ(hop.limits.handshake, small.handshake);
    EXPECT_EQ(hop.limits.idle, small.idle);
  }
  FakeTransport built_in({Answer(200)});
  ASSERT_TRUE(Send(Post("https://a.example/x"), built_in, kNoVariables));
  // Compared with the function and not with fixed seconds, because the values depend on whether
  // the build defines CRV_SHORT_TIME_LIMITS.
  EXPECT_EQ(built_in.carried[0].limits.connect, RequestTimeLimits().connect);
  EXPECT_EQ(built_in.carried[0].limits.idle, RequestTimeLimits().idle);
}

TEST(HttpFrontTest, TheProxyIsChosenForEachHop) {
  platform::FakeSystem system;
  system.variables["HTTPS_PROXY"] = "http://u:p@proxy.example:3128";
  system.variables["HTTP_PROXY"] = "http://plain-proxy.example:8080";
  system.variables["NO_PROXY"] = "direct.example";
  FakeTransport transport({Redirect(307, "https://direct.example/y"),
                           Redirect(307, "https://other.example/z"), Answer(200)});
  // The request starts on plain HTTP so that one chain passes through all three variables:
  // HTTP_PROXY for the first hop, NO_PROXY for the second, HTTPS_PROXY for the third. Going from
  // HTTP to HTTPS is allowed.
  ASSERT_TRUE(Send(Post("http://a.example/x"), transport, system));
  ASSERT_EQ(transport.carried.size(), 3u);
  EXPECT_EQ(transport.carried[0].proxy, "http://plain-proxy.example:8080");
  EXPECT_EQ(transport.carried[1].proxy, std::nullopt);
  EXPECT_EQ(transport.carried[2].proxy, "http://u:p@proxy.example:3128");
}

TEST(HttpFrontTest, WhatComesOfATransportFailure) {
  FakeHop refused = Answer(200);
  refused.head_arrives = false;
  // The cause repeats the request's query on purpose: "key=K" must come out as "..." in the final
  // message.
  refused.error = "connection refused for key=K";
  FakeHop broke_off = Answer(200, "{\"results\":");
  // The head and these bytes arrive before the error, and the front prefers an answer that has
  // begun to the transport's failure.
  broke_off.error = "connection reset";
  struct Case {
    const char* name;
    FakeHop answer;
    std::string outcome;
  };
  const Case cases[] = {
      {"no head: the error, the query masked", refused,
       "Put \"https://a.example/x\": connection refused for ..."},
      {"the head came: the answer as far as it came", broke_off, "200 {\"results\":"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeTransport transport({c.answer});
    HttpRequest request = Post("https://a.example/x?key=K");
    // PUT makes the error begin with "Put", the other of the two forms.
    request.method = "PUT";
    auto response = Send(request, transport, kNoVariables);
    EXPECT_EQ(response ? response->status + " " + response->body : response.error().message,
              c.outcome);
  }
  // Nothing goes out for a request that cannot be formed.
  FakeTransport transport({Answer(200)});
  // Port 0 fails the check that Send makes before its first hop, which is why the transport must
  // have carried nothing.
  auto response = Send(Post("https://a.example:0/x"), transport, kNoVariables);
  ASSERT_FALSE(response);
  EXPECT_EQ(response.error().message,
            "Post \"https://a.example:0/x\": invalid port \":0\" after host");
  EXPECT_TRUE(transport.carried.empty());
}

}  // namespace
}  // namespace crv::net
