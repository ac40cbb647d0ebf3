#include "cmd/api_commands.h"

#include <gtest/gtest.h>

#include <sstream>
#include <streambuf>
#include <string>
#include <vector>

#include "config/store.h"
#include "net/recording_sender.h"
#include "platform/path.h"
#include "platform/testing/fake_system.h"
#include "platform/testing/memory_file_system.h"

namespace crv::cmd {
namespace {

net::HttpResponse Answer(int code, std::string status, std::string body = "") {
  return net::HttpResponse{
      .status_code = code, .status = std::move(status), .body = std::move(body)};
}

// Standard output that takes nothing, as a closed pipe.
class RefusingBuffer : public std::streambuf {
 protected:
  int overflow(int) override { return traits_type::eof(); }
};

// Project "shop" of user U1, pushed as map M1, and a service that answers
// with no results.
struct Rig {
  platform::FakeSystem system;
  platform::MemoryFileSystem files;
  net::RecordingSender service{Answer(200, "200 OK", "{}"), {}};
  std::string out, err;

  Rig() {
    system.home = platform::JoinPath({"/home", "u"});
    system.variables = {{"CRV_GENERATOR_HOST", "gen-{server}.test:8443"}};
    const config::ProjectConfigWithPush pushed{
        "U1",      "eu",    "shop",
        "main.mm", "/maps", config::PushResponse{std::vector<config::PushResult>{{"map", "M1"}}}};
    EXPECT_TRUE(config::Store(files, system.home).SaveProjectConfigWithPush("shop", pushed));
  }

  int Run(Handler handler, const std::vector<std::string>& args, std::streambuf* output = nullptr) {
    Environment env{system, files, service.AsSender()};
    std::ostringstream out_stream, err_stream;
    std::ostream refusing(output);
    CommandContext context{output ? refusing : out_stream, err_stream, env};
    const int status = handler(context, args);
    out = out_stream.str();
    err = err_stream.str();
    return status;
  }
};

TEST(ApiCommandsTest, RequestAddressAndBody) {
  const std::string base = "https://gen-eu.test:8443/api/generator/map/U1/M1/";
  const std::string root_mm = R"({"name":"rootMM","value":"main.mm"})";
  struct Case {
    Handler handler;
    std::vector<std::string> args;
    std::string url;
    std::string body;
  } cases[] = {
      {RunCheck, {"shop"}, base + "check", R"({"parameters":[)" + root_mm + "]}"},
      {RunLoad, {"shop"}, base + "load", R"({"parameters":[)" + root_mm + "]}"},
      {RunCompile,
       {"shop", "java", "spring"},
       base + "java/spring/compile",
       R"({"parameters":[)" + root_mm + "]}"},
      // Words without "=" are left out; the first "=" splits.
      {RunGenerate,
       {"shop", "java", "spring", "a=1", "skip", "b=x=\"y\""},
       base + "java/spring",
       R"({"parameters":[)" + root_mm +
           R"(,{"name":"a","value":"1"},{"name":"b","value":"x=\"y\""}]})"},
  };
  for (const Case& c : cases) {
    Rig r;
    r.Run(c.handler, c.args);
    ASSERT_EQ(r.service.sent.size(), 1u) << c.url;
    const net::HttpRequest& request = r.service.sent[0];
    EXPECT_EQ(request.method, "POST") << c.url;
    EXPECT_EQ(request.url, c.url);
    EXPECT_EQ(request.body, c.body) << c.url;
    ASSERT_EQ(request.headers.size(), 2u) << c.url;
    EXPECT_EQ(request.headers[0].name + ": " + request.headers[0].value,
              "Content-Type: application/json");
    EXPECT_EQ(request.headers[1].name + ": " + request.headers[1].value, "Accept-Encoding: gzip");
    EXPECT_EQ(request.redirects, net::Redirects::kAnyHost) << c.url;
    EXPECT_EQ(request.max_body_size, std::nullopt) << c.url;
    EXPECT_TRUE(request.decode_gzip) << c.url;
  }
}

TEST(ApiCommandsTest, EachAnswerKind) {
  const std::string output_error =
      "Sorry we got an unexpected output error! Please try again, or contact our support team.\n";
  const std::string strange =
      "Sorry we got a strange error! Check your network connections, and try again, if the "
      "problem persist, contact our support team.\n";
  const std::vector<std::string> check = {"shop"};
  const std::vector<std::string> generate = {"shop", "java", "spring"};
  struct Case {
    const char* name;
    Handler handler;
    const std::vector<std::string>& args;
    Result<net::HttpResponse> answer;
    int status;
    std::string out;
    std::string err;
  } cases[] = {
      {"no results", RunCheck, check, Answer(200, "200 OK", "{}"), 0, "Map integrity checked!\n",
       ""},
      {"boolean", RunLoad, check,
       Answer(200, "200 OK", R"({"results":[{"type":"boolean","content":"true"}]})"), 0,
       "Map data structure loaded!\n", ""},
      {"errors", RunCompile, generate,
       Answer(200, "200 OK",
              R"({"results":[{"type":"error","content":"e1"},{"type":"error","content":"e2"}]})"),
       1, "e1\ne2\n", ""},
      {"generated file", RunGenerate, generate,
       Answer(200, "200 OK", R"({"results":[{"type":"base64","content":"AAFo\naQ=="}]})"), 0,
       std::string("\0\x01hi", 4), ""},
      {"generated file malformed", RunGenerate, generate,
       Answer(200, "200 OK", R"({"results":[{"type":"base64","content":"AAF*"}]})"), 1, "",
       "Error decoding the generated output: malformed base64 at offset 3\n"},
      {"file for an operation that makes none", RunCheck, check,
       Answer(200, "200 OK", R"({"results":[{"type":"base64","content":"AAFo"}]})"), 1,
       output_error, ""},
      {"unknown kind", RunGenerate, generate,
       Answer(200, "200 OK", R"({"results":[{"type":"map","content":"x"}]})"), 1, output_error, ""},
      {"unreadable answer", RunCheck, check, Answer(200, "200 OK", "<html>"), 0, output_error, ""},
      {"server error", RunCheck, check, Answer(502, "502 Bad Gateway", "down"), 0,
       "Sorry we got an unexpected server error:502 ! Please try again, or contact our support "
       "team.\ndown\n",
       ""},
      {"not found", RunGenerate, generate, Answer(404, "404 Not Found", "{}"), 0, strange, ""},
      {"no answer", RunCheck, check, Fail("Post \"https://gen-eu.test:8443/x\": refused"), 0,
       "Sorry we got an unexpected client error! Please try again, or contact our support "
       "team.\n  Post \"https://gen-eu.test:8443/x\": refused\n",
       ""},
  };
  for (const Case& c : cases) {
    Rig r;
    r.service.outcome = c.answer;
    EXPECT_EQ(r.Run(c.handler, c.args), c.status) << c.name;
    EXPECT_EQ(r.out, c.out) << c.name;
    EXPECT_EQ(r.err, c.err) << c.name;
  }
}

TEST(ApiCommandsTest, ProjectNotReadyAsksNothing) {
  struct Case {
    const char* name;
    std::string project;
    std::string out;
  } cases[] = {
      {"not initialized", "cafe", "Project cafe not initialized!\n"},
      {"not pushed", "bare",
       "Project bare not pushed to corvela cloud!\nmaybe you forget to run:\n \n"
       "   corvela push bare\n"},
  };
  for (const Case& c : cases) {
    Rig r;
    ASSERT_TRUE(config::Store(r.files, r.system.home)
                    .SaveProjectConfig("bare", {"U1", "eu", "bare", "main.mm", "/maps"}));
    EXPECT_EQ(r.Run(RunGenerate, {c.project, "java", "spring"}), 0) << c.name;
    EXPECT_EQ(r.out, c.out) << c.name;
    EXPECT_TRUE(r.service.sent.empty()) << c.name;
  }
}

TEST(ApiCommandsTest, GeneratedFileThatCannotBeWrittenFails) {
  Rig r;
  r.service.outcome =
      Answer(200, "200 OK", R"({"results":[{"type":"base64","content":"AAFoaQ=="}]})");
  RefusingBuffer refusing;
  EXPECT_EQ(r.Run(RunGenerate, {"shop", "java", "spring"}, &refusing), 1);
  EXPECT_EQ(r.err, "Error writing the generated output\n");
}

}  // namespace
}  // namespace crv::cmd
