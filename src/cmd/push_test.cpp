#include "cmd/push.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "codec/base64.h"
#include "config/records_json.h"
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

const char kMapAnswer[] = R"({"results":[{"type":"map","content":"M1"}]})";

// An initialised project "shop" whose map folder holds two files, and a
// service that takes the push.
struct Rig {
  platform::FakeSystem system;
  platform::MemoryFileSystem files;
  net::RecordingSender service{Answer(200, "200 OK", kMapAnswer), {}};
  const std::string maps = platform::JoinPath({"/work", "maps"});
  const config::ProjectConfig project{"U1", "eu", "shop", "main.mm", maps};
  std::string out, err;

  Rig() {
    system.home = platform::JoinPath({"/home", "u"});
    system.variables = {{"CRV_GENERATOR_HOST", "gen-{server}.test"}};
    files.AddFile(platform::JoinPath({maps, "main.mm"}), "<map/>");
    files.AddFile(platform::JoinPath({maps, "sub", "b.mm"}), "<map>b</map>");
    EXPECT_TRUE(Store().SaveProjectConfig("shop", project));
  }

  config::Store Store() { return config::Store(files, system.home); }
  std::string ProjectFile() {
    return *files.Content(platform::JoinPath({system.home, ".corvela", "shop", "config.js"}));
  }

  void Run(net::Sender send = nullptr) {
    Environment env{system, files, send ? send : service.AsSender()};
    std::ostringstream out_stream, err_stream;
    CommandContext context{out_stream, err_stream, env};
    EXPECT_EQ(RunPush(context, {"shop"}), 0);
    out = out_stream.str();
    err = err_stream.str();
  }
};

TEST(PushTest, PostsTheArchiveAndStoresTheAnswer) {
  Rig r;
  r.Run();
  EXPECT_EQ(r.out, "Map structure pushed!\n");
  EXPECT_EQ(r.err, "");
  ASSERT_EQ(r.service.sent.size(), 1u);
  const net::HttpRequest& request = r.service.sent[0];
  EXPECT_EQ(request.method, "POST");
  EXPECT_EQ(request.url, "https://gen-eu.test/api/generator/map/U1/shop");
  ASSERT_EQ(request.headers.size(), 2u);
  EXPECT_EQ(request.headers[0].name + ": " + request.headers[0].value,
            "Content-Type: application/json");
  EXPECT_EQ(request.headers[1].name + ": " + request.headers[1].value, "Accept-Encoding: gzip");
  EXPECT_EQ(request.redirects, net::Redirects::kAnyHost);
  EXPECT_EQ(request.max_body_size, size_t{16} << 20);
  EXPECT_TRUE(request.decode_gzip);

  // {"content":"<base64 of a zip archive>"}, the entries in walk order.
  const std::string start = "{\"content\":\"", end = "\"}";
  ASSERT_TRUE(request.body.starts_with(start) && request.body.ends_with(end)) << request.body;
  std::string archive;
  codec::Base64Decoder decoder;
  ASSERT_TRUE(
      decoder.Decode(std::string_view(request.body)
                         .substr(start.size(), request.body.size() - start.size() - end.size()),
                     archive));
  ASSERT_TRUE(decoder.Finish());
  EXPECT_TRUE(archive.starts_with("PK\x03\x04"));
  const size_t first = archive.find("main.mm"), second = archive.find("sub/b.mm");
  EXPECT_NE(first, std::string::npos);
  EXPECT_NE(second, std::string::npos);
  EXPECT_LT(first, second);

  const config::ProjectConfigWithPush stored{
      "U1",      "eu",   "shop",
      "main.mm", r.maps, config::PushResponse{std::vector<config::PushResult>{{"map", "M1"}}}};
  EXPECT_EQ(r.ProjectFile(), config::ProjectConfigWithPushFileText(stored));
}

TEST(PushTest, FailuresAreReportedAndStoreNothing) {
  const std::string client =
      "Sorry we got an unexpected client error! Please try again, or contact our support team.\n";
  const std::string strange =
      "Sorry we got a strange error! Check your network connections, and try again, if the "
      "problem persist, contact our support team.\n";
  struct Case {
    const char* name;
    void (*set_up)(Rig&);
    std::string out;
    size_t requests;
  } cases[] = {
      {"not initialized",
       [](Rig& r) {
         r.system.home = platform::JoinPath({"/home", "other"});
       },
       "Project shop not initialized!\n", 0},
      {"unreadable map file",
       [](Rig& r) {
         r.files.FailRead(platform::JoinPath({r.maps, "sub", "b.mm"}), "open b.mm: denied");
       },
       "Error processing files: open b.mm: denied\n", 0},
      {"no answer",
       [](Rig& r) { r.service.outcome = Fail("Post \"https://gen-eu.test/x\": refused"); },
       client + "  Post \"https://gen-eu.test/x\": refused\n", 1},
      {"server error", [](Rig& r) { r.service.outcome = Answer(503, "503 Service Unavailable"); },
       "Sorry we got an unexpected server error! Please try again, or contact our support "
       "team.\n",
       1},
      {"not found", [](Rig& r) { r.service.outcome = Answer(404, "404 Not Found"); }, strange, 1},
      {"redirect left", [](Rig& r) { r.service.outcome = Answer(302, "302 Found"); }, strange, 1},
      {"undecodable answer", [](Rig& r) { r.service.outcome = Answer(200, "200 OK", "not json"); },
       "Error decoding server response.\n", 1},
  };
  for (const Case& c : cases) {
    Rig r;
    c.set_up(r);
    const std::vector<std::string> before = r.files.Paths();
    r.Run();
    EXPECT_EQ(r.out, c.out) << c.name;
    EXPECT_EQ(r.err, "") << c.name;
    EXPECT_EQ(r.service.sent.size(), c.requests) << c.name;
    EXPECT_EQ(r.files.Paths(), before) << c.name;
    if (std::string(c.name) != "not initialized") {
      EXPECT_EQ(r.ProjectFile(), config::ProjectConfigFileText(r.project)) << c.name;
    }
  }
}

TEST(PushTest, AnAnswerThatIsNotStoredIsWarnedAbout) {
  Rig failed;
  failed.files.FailReplace(
      platform::JoinPath({failed.system.home, ".corvela", "shop", "config.js"}), "write: full");
  failed.Run();
  EXPECT_EQ(failed.out, "Map structure pushed!\n");
  EXPECT_EQ(failed.err, "Warning: the push result was not saved: write: full\n");

  // init ran again while the map was uploading: its record is kept.
  Rig changed;
  const config::ProjectConfig again{"U1", "eu", "shop", "other.mm", changed.maps};
  changed.Run([&](const net::HttpRequest& request) {
    EXPECT_TRUE(changed.Store().SaveProjectConfig("shop", again));
    return changed.service.AsSender()(request);
  });
  EXPECT_EQ(changed.out, "Map structure pushed!\n");
  EXPECT_EQ(changed.err,
            "Warning: project shop changed during the push; the push result was "
            "not saved\n");
  EXPECT_EQ(changed.ProjectFile(), config::ProjectConfigFileText(again));
}

}  // namespace
}  // namespace crv::cmd
