/*
 * Runs the push command against a fake machine, an in-memory folder and a fake service, and checks
 * its exit status, messages, requests and the project file it leaves. Rig saves a project and
 * keeps the output as strings; TerminalRig adds a terminal and a stepping clock and writes both
 * streams into the status log, so that drawings and messages can be compared in one order. A test
 * builds its rig, changes what should go wrong, and only then calls Run, which works on the rig's
 * state of that moment. The last test goes through the command tree instead.
 */
#include "cmd/push.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "cmd/testing/fake_program.h"
#include "codec/base64.h"
#include "config/records_json.h"
#include "net/testing/fake_sender.h"
#include "platform/path.h"
#include "platform/testing/fake_system.h"
#include "platform/testing/memory_file_system.h"

namespace crv::cmd {
namespace {

net::HttpResponse Answer(int code, std::string status, std::string body = "") {
  return net::HttpResponse{
      .status_code = code, .status = std::move(status), .body = std::move(body)};
}

// The content M1 is what a push has to store: the tests compare the saved project file with a
// record that holds the result "map", "M1".
const char kMapAnswer[] = R"({"results":[{"type":"map","content":"M1"}]})";

config::ProjectName Shop() { return config::ProjectName::Parse("shop").value(); }

// An initialised project "shop" whose map folder holds two files, and a
// service that takes the push.
struct Rig {
  platform::FakeSystem system;
  platform::MemoryFileSystem files;
  net::FakeSender service{Answer(200, "200 OK", kMapAnswer)};
  // Declared before `project`, whose initializer uses it: members are initialized in the order of
  // their declaration.
  const std::string maps = platform::JoinPath({"/work", "maps"});
  const config::ProjectConfig project{"U1", "eu", "shop", "main.mm", maps};
  std::string out, err;
  // Stays -1 until Run has ended, so a push that never ran cannot pass for a success (0) or a
  // failure (1).
  int status = -1;

  // The home folder has to be set before the project is saved, because Store() works on
  // system.home. The two files hold 6 and 12 bytes, the 18 B of the progress texts.
  Rig() {
    system.home = platform::JoinPath({"/home", "u"});
    system.variables = {{"CRV_GENERATOR_HOST", "gen-{server}.test"}};
    files.AddFile(platform::JoinPath({maps, "main.mm"}), "<map/>");
    files.AddFile(platform::JoinPath({maps, "sub", "b.mm"}), "<map>b</map>");
    EXPECT_TRUE(Store().SaveProjectConfig(Shop(), project));
  }

  // Built anew on the home folder of the moment, so a test that changes system.home after the rig
  // is made leaves the saved project behind.
  config::Store Store() { return config::Store(files, system.home); }
  // Dereferences what Content gives, so the project file must exist under the present home folder.
  std::string ProjectFile() {
    return *files.Content(platform::JoinPath({system.home, ".corvela", "shop", "config.js"}));
  }

  // Without a `send` of its own a run uses the rig's service, which records the requests; a test
  // passes a sender to act while the request is under way. The streams are new for each run, so
  // `out` and `err` hold the output of the last one only.
  void Run(net::Sender send = nullptr, const std::string& name = "shop") {
    Environment env{system, files, send ? send : service.AsSender()};
    std::ostringstream out_stream, err_stream;
    CommandContext context{out_stream, err_stream, env};
    status = RunPush(context, {name});
    out = out_stream.str();
    err = err_stream.str();
  }
};

// Standard output and error that put what is written into the status
// console's log ("out ..." and "err ..."), so that a test sees the line
// drawn and taken away in its order with the messages.
class Interleaved : public std::streambuf {
 public:
  // The space belongs to the tag: it separates the tag from the message in the log, and the
  // comparison in xsputn looks for both together.
  Interleaved(std::vector<std::string>* log, const std::string& tag) : log_(log), tag_(tag + " ") {}

 protected:
  // One message may arrive in several pieces. They are joined as long as the last log entry
  // carries the same tag; a drawing, a "clear" or the other stream in between starts a new entry.
  // Two messages in a row on one stream therefore show up as a single entry, as the two-line error
  // text in the tests below does.
  std::streamsize xsputn(const char* data, std::streamsize size) override {
    if (log_->empty() || !log_->back().starts_with(tag_)) log_->push_back(tag_);
    log_->back().append(data, static_cast<size_t>(size));
    return size;
  }
  // The buffer has no put area, so a single character comes here and is logged at once through
  // xsputn. An end-of-file value carries no character and is answered with something other than
  // eof, since eof would tell the stream that writing failed.
  int_type overflow(int_type c) override {
    if (c == traits_type::eof()) return traits_type::not_eof(c);
    const char byte = traits_type::to_char_type(c);
    xsputn(&byte, 1);
    return c;
  }

 private:
  std::vector<std::string>* log_;
  std::string tag_;
};

// A push on a terminal, in a fake time that runs 300 ms between readings,
// against a service that tells of its upload five times. One packing
// thread, so the packer tells of each file the same way every time.
struct TerminalRig : Rig {
  TerminalRig() {
    system.status_columns = 80;
    system.steady_step_ms = 300;
    system.variables["CRV_PUSH_THREADS"] = "1";
  }

  // Hides Rig::Run. The streams write into system.status_log, so `out` and `err` stay empty here
  // and the returned log is the whole record. The sender checks that the push asked to be told of
  // the upload, reports five amounts, and then lets the rig's service record the request and
  // answer it.
  std::vector<std::string> Run(bool debug = false) {
    Interleaved out_buffer(&system.status_log, "out"), err_buffer(&system.status_log, "err");
    std::ostream out_stream(&out_buffer), err_stream(&err_buffer);
    Environment env{system, files, [this](const net::HttpRequest& request) {
                      EXPECT_TRUE(request.upload_progress);
                      if (request.upload_progress) {
                        // These amounts have nothing to do with the real size of the body, so the
                        // expected texts do not change with the length of the archive.
                        for (uint64_t sent : {0, 1024, 2048, 3072, 4096}) {
                          request.upload_progress(sent, 4096);
                        }
                      }
                      return service.AsSender()(request);
                    }};
    CommandContext context{out_stream, err_stream, env, debug};
    status = RunPush(context, {"shop"});
    return system.status_log;
  }
};

// Follows the request from its address to the decoded body and on to the stored record. The
// project's server "eu" takes the place of {server} in CRV_GENERATOR_HOST, which gives
// gen-eu.test; the user U1 and the project name end the path.
TEST(PushTest, PostsTheArchiveAndStoresTheAnswer) {
  Rig r;
  r.Run();
  EXPECT_EQ(r.status, 0);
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
  // Has to stop the test on failure: the substr below subtracts both lengths and would cut in the
  // wrong places if the body lacked this frame.
  ASSERT_TRUE(request.body.starts_with(start) && request.body.ends_with(end)) << request.body;
  std::string archive;
  codec::Base64Decoder decoder;
  ASSERT_TRUE(
      decoder.Decode(std::string_view(request.body)
                         .substr(start.size(), request.body.size() - start.size() - end.size()),
                     archive));
  ASSERT_TRUE(decoder.Finish());
  EXPECT_TRUE(archive.starts_with("PK\x03\x04"));
  // A zip archive gives an entry's name ahead of its data and lists the names once more at its
  // end. find returns the first place, so comparing the two positions compares the order of the
  // entries. The name in the archive is joined with "/", whatever separator the platform uses for
  // its paths.
  const size_t first = archive.find("main.mm"), second = archive.find("sub/b.mm");
  EXPECT_NE(first, std::string::npos);
  EXPECT_NE(second, std::string::npos);
  EXPECT_LT(first, second);

  // The record keeps the project's five values as they were and gains the results of the answer.
  const config::ProjectConfigWithPush stored{
      "U1",      "eu",   "shop",
      "main.mm", r.maps, config::PushResponse{std::vector<config::PushResult>{{"map", "M1"}}}};
  EXPECT_EQ(r.ProjectFile(), config::ProjectConfigWithPushFileText(stored));
}

// Each case spoils a fresh rig at one stage of the push, and `requests` tells how far it got: 0
// when the project or a map file fails before anything is sent, 1 when the answer is missing or
// unusable. The fake service counts a request even if its outcome is a failure. The messages go to
// standard output, and standard error stays empty.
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
    // Taken after set_up and before the push, so that a file the failed push left behind would
    // show as an extra path.
    const std::vector<std::string> before = r.files.Paths();
    r.Run();
    EXPECT_EQ(r.status, 1) << c.name;
    EXPECT_EQ(r.out, c.out) << c.name;
    EXPECT_EQ(r.err, "") << c.name;
    EXPECT_EQ(r.service.sent.size(), c.requests) << c.name;
    EXPECT_EQ(r.files.Paths(), before) << c.name;
    // That case has moved the home folder, where there is no project file for ProjectFile to read.
    if (std::string(c.name) != "not initialized") {
      EXPECT_EQ(r.ProjectFile(), config::ProjectConfigFileText(r.project)) << c.name;
    }
  }
}

// The name points at a project file outside the configuration folder,
// which is never read.
TEST(PushTest, ANameOutsideTheConfigurationFolderIsNotAProject) {
  Rig r;
  // Joined to the folder .corvela, "../x" would lead to x/config.js in the home folder, which is
  // this file. Its record is a valid one, so the push would go ahead if the name were followed;
  // instead the project counts as not initialized and no request is sent.
  const std::string outside = platform::JoinPath({r.system.home, "x", "config.js"});
  r.files.AddFile(outside, config::ProjectConfigFileText(r.project));
  const std::vector<std::string> before = r.files.Paths();
  r.Run(nullptr, platform::JoinPath({"..", "x"}));
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "Project " + platform::JoinPath({"..", "x"}) + " not initialized!\n");
  EXPECT_TRUE(r.service.sent.empty());
  EXPECT_EQ(r.files.Paths(), before);
  EXPECT_EQ(r.files.Content(outside), config::ProjectConfigFileText(r.project));
}

// Here the service has taken the map and only the saving fails. The success line therefore still
// goes to standard output, while the warning goes to standard error and the status is 1.
TEST(PushTest, AnAnswerThatIsNotStoredIsWarnedAbout) {
  Rig failed;
  failed.files.FailReplace(
      platform::JoinPath({failed.system.home, ".corvela", "shop", "config.js"}), "write: full");
  failed.Run();
  EXPECT_EQ(failed.status, 1);
  EXPECT_EQ(failed.out, "Map structure pushed!\n");
  EXPECT_EQ(failed.err, "Warning: the push result was not saved: write: full\n");

  // init ran again while the map was uploading: its record is kept.
  Rig changed;
  const config::ProjectConfig again{"U1", "eu", "shop", "other.mm", changed.maps};
  // The sender runs in the middle of the push, after the project was read and before the result is
  // saved. The record written here differs in its main map, other.mm; storing the push result over
  // it would bring main.mm back.
  changed.Run([&](const net::HttpRequest& request) {
    EXPECT_TRUE(changed.Store().SaveProjectConfig(Shop(), again));
    return changed.service.AsSender()(request);
  });
  EXPECT_EQ(changed.status, 1);
  EXPECT_EQ(changed.out, "Map structure pushed!\n");
  EXPECT_EQ(changed.err,
            "Warning: project shop changed during the push; the push result was "
            "not saved\n");
  EXPECT_EQ(changed.ProjectFile(), config::ProjectConfigFileText(again));
}

TEST(PushTest, ALongPushShowsItsProgressOnATerminalAndTakesItAwayFirst) {
  TerminalRig r;
  // Every reading of the clock is 300 ms after the one before: the push
  // starts at 0, each packing report and the upload's start read it once.
  const std::vector<std::string> expected = {
      // main.mm (6 bytes) read at 300 ms: still quiet; its entry done at 600.
      "show Packing: 1 of 2 files, 6 B of 18 B",
      "show Packing: 1 of 2 files, 18 B of 18 B",  // sub/b.mm read, 900 ms
      "show Packing: 2 of 2 files, 18 B of 18 B",  // and done, 1200 ms
      // The upload starts at 1500 ms; its rate shows from a second on.
      "show Uploading: 0 B of 4.0 KiB",
      "show Uploading: 1.0 KiB of 4.0 KiB",
      "show Uploading: 2.0 KiB of 4.0 KiB",
      "show Uploading: 3.0 KiB of 4.0 KiB, 2.5 KiB/s",
      "show Uploaded 4.0 KiB, waiting for the answer",
      "clear",
      "out Map structure pushed!\n",
  };
  EXPECT_EQ(r.Run(), expected);
  EXPECT_EQ(r.status, 0);
  ASSERT_EQ(r.service.sent.size(), 1u);
}

// Only the end of each log is compared. In the walk error main.mm is done and drawn at 600 ms,
// then sub/b.mm cannot be read, so 6 B of 18 B is the last state shown. In the other two cases the
// upload has ended, and the waiting text is what has to go before the message.
TEST(PushTest, TheLineIsTakenAwayBeforeEveryMessage) {
  struct Case {
    const char* name;
    void (*set_up)(TerminalRig&);
    std::vector<std::string> tail;  // the log from its last drawing on
  } cases[] = {
      {"walk error",
       [](TerminalRig& r) {
         r.files.FailRead(platform::JoinPath({r.maps, "sub", "b.mm"}), "open b.mm: denied");
       },
       {"show Packing: 1 of 2 files, 6 B of 18 B", "clear",
        "out Error processing files: open b.mm: denied\n"}},
      {"no answer",
       [](TerminalRig& r) { r.service.outcome = Fail("Post \"https://gen-eu.test/x\": refused"); },
       {"show Uploaded 4.0 KiB, waiting for the answer", "clear",
        "out Sorry we got an unexpected client error! Please try again, or contact our support "
        "team.\n  Post \"https://gen-eu.test/x\": refused\n"}},
      {"result not saved",
       [](TerminalRig& r) {
         r.files.FailReplace(platform::JoinPath({r.system.home, ".corvela", "shop", "config.js"}),
                             "write: full");
       },
       {"show Uploaded 4.0 KiB, waiting for the answer", "clear", "out Map structure pushed!\n",
        "err Warning: the push result was not saved: write: full\n"}},
  };
  for (const Case& c : cases) {
    TerminalRig r;
    c.set_up(r);
    const std::vector<std::string> log = r.Run();
    // Stops a case whose log is shorter than its tail, as the subtraction below would then point
    // before the start of the log.
    ASSERT_GE(log.size(), c.tail.size()) << c.name;
    EXPECT_EQ(std::vector<std::string>(log.end() - static_cast<long>(c.tail.size()), log.end()),
              c.tail)
        << c.name;
  }
}

// The first debug line has no "clear" ahead of it, as nothing has been drawn yet. The second comes
// while the line is up: the line is taken away, the message is written, and the next progress
// report draws it again.
TEST(PushTest, DebugLinesComeBetweenDrawings) {
  TerminalRig r;
  const std::string m = r.maps;
  const std::vector<std::string> log = r.Run(/*debug=*/true);
  const std::vector<std::string> packing(log.begin(), log.begin() + 7);
  const std::vector<std::string> expected = {
      "out Pushing " + platform::JoinPath({m, "main.mm"}) + " to server eu /main.mm\n",
      "show Packing: 1 of 2 files, 6 B of 18 B",
      "clear",
      "out Pushing " + platform::JoinPath({m, "sub", "b.mm"}) + " to server eu /sub/b.mm\n",
      "show Packing: 1 of 2 files, 18 B of 18 B",
      "show Packing: 2 of 2 files, 18 B of 18 B",
      "show Uploading: 0 B of 4.0 KiB",
  };
  EXPECT_EQ(packing, expected);
}

// The first two cases step the clock by 300 ms like the long push, so it is the lack of a usable
// terminal that keeps them quiet. The third has a terminal but leaves the clock's step alone and
// draws nothing; its request still carries the progress callback, because whether the push will be
// short is not known beforehand.
TEST(PushTest, NothingIsDrawnOffATerminalOrForAShortPush) {
  struct Case {
    const char* name;
    void (*set_up)(platform::FakeSystem&);
  } cases[] = {
      {"not a terminal", [](platform::FakeSystem& s) { s.steady_step_ms = 300; }},
      {"dumb terminal",
       [](platform::FakeSystem& s) {
         s.steady_step_ms = 300;
         s.status_columns = 80;
         s.variables["TERM"] = "dumb";
       }},
      {"short push", [](platform::FakeSystem& s) { s.status_columns = 80; }},
  };
  for (const Case& c : cases) {
    Rig r;
    c.set_up(r.system);
    r.Run();
    EXPECT_EQ(r.status, 0) << c.name;
    EXPECT_EQ(r.out, "Map structure pushed!\n") << c.name;
    EXPECT_EQ(r.err, "") << c.name;
    EXPECT_EQ(r.system.status_log, std::vector<std::string>{}) << c.name;
    ASSERT_EQ(r.service.sent.size(), 1u) << c.name;
    // Without a line to draw the request is the one it always was.
    EXPECT_EQ(static_cast<bool>(r.service.sent[0].upload_progress),
              c.name == std::string("short push"))
        << c.name;
  }
}

// Each case gets a new FakeProgram in which only "shop" is saved, so "cafe" stands for a project
// that was never initialized. The alias case also shows that -d reaches the push from between the
// command and its argument.
TEST(PushTest, RunsThroughTheCommandTree) {
  const std::string maps = platform::JoinPath({"/work", "maps"});
  const std::string debug_lines =
      "Pushing " + platform::JoinPath({maps, "main.mm"}) + " to server eu /main.mm\nPushing " +
      platform::JoinPath({maps, "sub", "b.mm"}) + " to server eu /sub/b.mm\n";
  struct Case {
    const char* name;
    std::vector<std::string> words;
    int status;
    std::string out;
    std::string err_line;  // the first line of standard error
    bool pushed;
  } cases[] = {
      {"push", {"push", "shop"}, 0, "Map structure pushed!\n", "", true},
      {"alias and debug",
       {"p", "-d", "shop"},
       0,
       debug_lines + "Map structure pushed!\n",
       "",
       true},
      {"not initialized", {"push", "cafe"}, 1, "Project cafe not initialized!\n", "", false},
      {"a word too many",
       {"push", "shop", "x"},
       1,
       "accepts 1 arg(s), received 2\n",
       "Error: accepts 1 arg(s), received 2\n",
       false},
  };
  for (const Case& c : cases) {
    FakeProgram program;
    program.system.home = platform::JoinPath({"/home", "u"});
    program.system.variables = {{"CRV_GENERATOR_HOST", "gen-{server}.test"}};
    program.files.AddFile(platform::JoinPath({maps, "main.mm"}), "<map/>");
    program.files.AddFile(platform::JoinPath({maps, "sub", "b.mm"}), "<map>b</map>");
    const config::ProjectConfig project{"U1", "eu", "shop", "main.mm", maps};
    ASSERT_TRUE(program.Store().SaveProjectConfig(Shop(), project));
    program.network.outcome = Answer(200, "200 OK", kMapAnswer);

    EXPECT_EQ(program.Run(c.words), c.status) << c.name;
    EXPECT_EQ(program.out, c.out) << c.name;
    // When standard error is empty, find gives npos and npos + 1 wraps around to 0, so the
    // substring is empty too. Otherwise the first line is taken with its newline.
    EXPECT_EQ(program.err.substr(0, program.err.find('\n') + 1), c.err_line) << c.name;
    ASSERT_EQ(program.network.sent.size(), c.pushed ? 1u : 0u) << c.name;
    const std::string file =
        platform::JoinPath({program.system.home, ".corvela", "shop", "config.js"});
    // A run that did not push must leave the record of "shop" as it was saved. The checks after
    // this branch read the request that was sent, so they need one.
    if (!c.pushed) {
      EXPECT_EQ(program.files.Content(file), config::ProjectConfigFileText(project)) << c.name;
      continue;
    }
    EXPECT_EQ(program.network.sent[0].url, "https://gen-eu.test/api/generator/map/U1/shop")
        << c.name;
    config::ProjectConfigWithPush stored{project, {}};
    stored.LastPush = config::PushResponse{std::vector<config::PushResult>{{"map", "M1"}}};
    EXPECT_EQ(program.files.Content(file), config::ProjectConfigWithPushFileText(stored)) << c.name;
  }
}

}  // namespace
}  // namespace crv::cmd
