/*
 * Drives the authorize command against fakes and checks its messages, status, saved file and
 * requests, above all the order of its steps. The fake system, the file system and the sender
 * write into one shared call log, so a single comparison shows what ran and when. Rig starts with
 * every step succeeding, and a test breaks one of them before calling Run. The last test goes
 * through the command tree, where the number of words is checked too.
 */
#include "cmd/authorize.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "cmd/testing/fake_program.h"
#include "config/records_json.h"
#include "platform/path.h"
#include "platform/testing/fake_system.h"
#include "platform/testing/memory_file_system.h"
#include "sysinfo/processor_info.h"

namespace crv::cmd {
namespace {

using Calls = std::vector<std::string>;

// Logs each save into the machine's log, so the order of all the steps shows.
class LoggedFiles : public platform::MemoryFileSystem {
 public:
  // Keeps a reference, so the log must outlive this object.
  explicit LoggedFiles(Calls& log) : log_(log) {}
  Result<void> ReplaceFile(const std::string& path, std::string_view bytes,
                           unsigned mode) override {
    // Logged before the save is tried, so a save that fails still appears in the log.
    log_.push_back("save");
    return MemoryFileSystem::ReplaceFile(path, bytes, mode);
  }

 private:
  Calls& log_;
};

net::HttpResponse Answer(int code, std::string status, std::string body = "") {
  return net::HttpResponse{
      .status_code = code, .status = std::move(status), .body = std::move(body)};
}

// A machine on which every step succeeds, logging each; a test then makes
// one of them fail.
struct Rig {
  platform::FakeSystem system;
  // Declared after `system`, because members are built in that order and this one binds to the log
  // inside it.
  LoggedFiles files{system.calls};
  Result<net::HttpResponse> sign_in_answer = Answer(
      200, "200 OK",
      R"({"localId":"U1","email":"a@b.c","idToken":"TOKEN","refreshToken":"R","expiresIn":"3600"})");
  Result<net::HttpResponse> registry_answer = Answer(200, "200 OK", "{}");
  std::vector<net::HttpRequest> sent;
  // A value RunAuthorize does not return, so a test that forgot to call Run would not pass by
  // chance.
  int status = -1;

  Rig() {
    system.home = platform::JoinPath({"/home", "u"});
    system.variables = {{"CRV_IDENTITY_URL", "https://identity.test"},
                        {"CRV_IDENTITY_API_KEY", "KEY"},
                        {"CRV_REGISTRY_URL", "https://registry.test"}};
    // The carriage return is the Enter key that ends the prompt; it is not part of the password,
    // which is sent as "pw".
    system.keys = "pw\r";
    system.now_ms = 1712000000123;
    // One row with default values is enough for a list that is not null.
    system.processor_rows = std::vector<platform::ProcessorRow>(1);
  }

  // Runs the command once and returns its standard output, leaving the status in the field. Each
  // run also checks that standard error stays empty, since failures are reported on standard
  // output.
  std::string Run() {
    // Both requests come through this one sender. The sign-in is the POST, so the method is enough
    // to choose the log entry and the answer.
    Environment env{system, files, [this](const net::HttpRequest& request) {
                      sent.push_back(request);
                      const bool sign_in = request.method == "POST";
                      system.calls.push_back(sign_in ? "sign_in" : "registry");
                      return sign_in ? sign_in_answer : registry_answer;
                    }};
    std::ostringstream out, err;
    CommandContext context{out, err, env};
    // The machine and server names hold spaces, to show that they pass unchanged into the file and
    // the registry.
    status = RunAuthorize(context, {"a@b.c", "my box", "eu 1"});
    EXPECT_EQ(err.str(), "");
    return out.str();
  }

  config::Store Store() { return config::Store(files, system.home); }
};

TEST(AuthorizeTest, SuccessSavesThenRegisters) {
  Rig r;
  EXPECT_EQ(r.Run(), "Machine my box registered!\n");
  EXPECT_EQ(r.status, 0);
  // "now" comes after "processor query", so the time spent on the inventory lies before the
  // recorded moment, and "save" comes before "registry".
  EXPECT_EQ(r.system.calls,
            (Calls{"terminal", "sign_in", "processor query", "now", "save", "registry"}));
  ASSERT_EQ(r.sent.size(), 2u);
  EXPECT_EQ(r.sent[0].url, "https://identity.test/v1/accounts:signInWithPassword?key=KEY");
  EXPECT_EQ(r.sent[0].body, R"({"email":"a@b.c","password":"pw","returnSecureToken":true})");

  // Read back through a new Store over the same files, so the check covers what was written rather
  // than what was in memory.
  auto saved = r.Store().LoadAuthorization();
  ASSERT_TRUE(saved) << saved.error().message;
  EXPECT_EQ(saved->Email, "a@b.c");
  EXPECT_EQ(saved->Machine, "my box");
  EXPECT_EQ(saved->Server, "eu 1");
  EXPECT_EQ(saved->User.UID, "U1");
  EXPECT_EQ(saved->CreatedAt, 1712000000123);

  // U1 and TOKEN come from the sign-in answer, which ties the second request to the first.
  EXPECT_EQ(r.sent[1].url, "https://registry.test/users/U1/my box.json?auth=TOKEN");
  const sysinfo::ProcessorList one_processor =
      std::vector<sysinfo::ProcessorInfo>{sysinfo::ToProcessorInfo(platform::ProcessorRow{}, 0)};
  // The registry body carries createdAt as the text "0"; the real time is in the saved
  // authorization.
  EXPECT_EQ(r.sent[1].body, R"({"cpuData":)" + sysinfo::ProcessorListJson(one_processor) +
                                R"(,"createdAt":"0","email":"a@b.c","machine":"my box",)"
                                R"("server":"eu 1"})");
}

// Breaks one step per case and expects the log to end there. Each expected list is the beginning
// of the success sequence, so a later step that still ran would show as an extra entry.
TEST(AuthorizeTest, FailuresStopAtTheirStep) {
  struct Case {
    const char* name;
    // A plain function pointer is enough, since the lambdas capture nothing and receive the Rig to
    // change.
    void (*fail)(Rig&);
    std::string out;
    Calls calls;
  } cases[] = {
      {"Ctrl-C", [](Rig& r) { r.system.keys = "\x03"; }, "Prompt failed ^C\n", {"terminal"}},
      {"Ctrl-D", [](Rig& r) { r.system.keys = "\x04"; }, "Prompt failed ^D\n", {"terminal"}},
      {"sign-in",
       [](Rig& r) { r.sign_in_answer = Answer(400, "400 Bad Request"); },
       "Error: authentication failed: 400 Bad Request\n",
       {"terminal", "sign_in"}},
      {"save",
       [](Rig& r) {
         // The path must match the one the Store writes, or the save would succeed and the case
         // would run on to the registry.
         r.files.FailReplace(platform::JoinPath({r.system.home, ".corvela", "authorization.js"}),
                             "open x: permission denied");
       },
       "Error saving config: open x: permission denied\n",
       {"terminal", "sign_in", "processor query", "now", "save"}},
      {"registry",
       [](Rig& r) { r.registry_answer = Answer(401, "401 Unauthorized"); },
       "Error updating registry: failed to update machine registry: 401 Unauthorized\n",
       {"terminal", "sign_in", "processor query", "now", "save", "registry"}},
  };
  for (const Case& c : cases) {
    Rig r;
    // Applied after the Rig's constructor, so it overrides the settings that make each step
    // succeed.
    c.fail(r);
    EXPECT_EQ(r.Run(), c.out) << c.name;
    EXPECT_EQ(r.status, 1) << c.name;
    EXPECT_EQ(r.system.calls, c.calls) << c.name;
  }
}

TEST(AuthorizeTest, FailedInventoryRegistersWithAnAbsentList) {
  Rig r;
  // The processor query fails, yet the command must still register the machine and return 0.
  r.system.processor_rows = Fail("timed out");
  EXPECT_EQ(r.Run(), "Machine my box registered!\n");
  EXPECT_EQ(r.status, 0);
  ASSERT_EQ(r.sent.size(), 2u);
  // The list must be an explicit null, not an empty array or a missing key. The rest of the body
  // is covered by the success test.
  EXPECT_TRUE(r.sent[1].body.starts_with(R"({"cpuData":null,)")) << r.sent[1].body;
}

// Enter pressed at once gives an empty password, which is not a failed prompt: the request still
// goes out with "password":"" and the service decides.
TEST(AuthorizeTest, EmptyPasswordIsSignedInWith) {
  Rig r;
  r.system.keys = "\r";
  r.sign_in_answer = Answer(400, "400 Bad Request");
  EXPECT_EQ(r.Run(), "Error: authentication failed: 400 Bad Request\n");
  EXPECT_EQ(r.system.calls, (Calls{"terminal", "sign_in"}));
  ASSERT_EQ(r.sent.size(), 1u);
  EXPECT_EQ(r.sent[0].body, R"({"email":"a@b.c","password":"","returnSecureToken":true})");
}

TEST(AuthorizeTest, RunsThroughTheCommandTree) {
  struct Case {
    const char* name;
    std::vector<std::string> words;
    int status;
    std::string out;
    size_t requests;
    // Whether authorization.js must exist afterwards. The case with a missing word expects neither
    // a file nor a request, so the command must not have started.
    bool stored;
  } cases[] = {
      {"authorize",
       {"authorize", "a@b.c", "my box", "eu 1"},
       0,
       "Machine my box registered!\n",
       2,
       true},
      {"alias", {"a", "a@b.c", "my box", "eu 1"}, 0, "Machine my box registered!\n", 2, true},
      {"a word missing",
       {"authorize", "a@b.c", "my box"},
       1,
       "accepts 3 arg(s), received 2\n",
       0,
       false},
  };
  for (const Case& c : cases) {
    FakeProgram program;
    program.system.home = platform::JoinPath({"/home", "u"});
    program.system.variables = {{"CRV_IDENTITY_URL", "https://identity.test"},
                                {"CRV_IDENTITY_API_KEY", "KEY"},
                                {"CRV_REGISTRY_URL", "https://registry.test"}};
    program.system.keys = "pw\r";
    program.system.now_ms = 1712000000123;
    // The fake network gives this one answer to both requests: the sign-in takes the id and token
    // from it, and for the registry write the 200 is enough.
    program.network.outcome = Answer(200, "200 OK", R"({"localId":"U1","idToken":"TOKEN"})");
    EXPECT_EQ(program.Run(c.words), c.status) << c.name;
    EXPECT_EQ(program.out, c.out) << c.name;
    EXPECT_EQ(program.network.sent.size(), c.requests) << c.name;
    auto saved = program.Store().LoadAuthorization();
    ASSERT_EQ(saved.has_value(), c.stored) << c.name;
    // Without a saved file no requests were made either, so the checks below, which read the
    // second one, do not apply.
    if (!saved) continue;
    EXPECT_EQ(program.err, "") << c.name;
    EXPECT_EQ(program.network.sent[1].url, "https://registry.test/users/U1/my box.json?auth=TOKEN")
        << c.name;
    // Compares the file's full text, and so its format as well as its values.
    EXPECT_EQ(program.files.Content(
                  platform::JoinPath({program.system.home, ".corvela", "authorization.js"})),
              config::AuthorizationFileText({"a@b.c", "my box", "eu 1", {"U1"}, 1712000000123}))
        << c.name;
  }
}

}  // namespace
}  // namespace crv::cmd
