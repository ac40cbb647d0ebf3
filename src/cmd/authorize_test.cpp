#include "cmd/authorize.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace crv::cmd {
namespace {

// Steps that succeed, logging each call; a test then makes one of them fail.
struct Recorder {
  std::vector<std::string> calls;
  std::string typed_password;
  std::optional<config::Authorization> saved;
  std::optional<sysinfo::ProcessorList> sent_cpu_data;
  std::vector<std::string> registry_args;

  Result<std::string> prompt_result = std::string("pw");
  Result<firebase::AuthResponse> sign_in_result =
      firebase::AuthResponse{"U1", "a@b.c", "TOKEN", "R", "3600"};
  Result<sysinfo::ProcessorList> inventory_result =
      sysinfo::ProcessorList(std::vector<sysinfo::ProcessorInfo>(1));
  Result<void> save_result;
  Result<void> registry_result;

  AuthorizeSteps Steps() {
    return AuthorizeSteps{
        .prompt =
            [this] {
              calls.push_back("prompt");
              return prompt_result;
            },
        .sign_in =
            [this](const std::string& email, const std::string& password) {
              calls.push_back("sign_in " + email);
              typed_password = password;
              return sign_in_result;
            },
        .inventory =
            [this] {
              calls.push_back("inventory");
              return inventory_result;
            },
        .now_ms =
            [this] {
              calls.push_back("now");
              return int64_t{1712000000123};
            },
        .save =
            [this](const config::Authorization& authorization) {
              calls.push_back("save");
              saved = authorization;
              return save_result;
            },
        .update_registry =
            [this](const std::string& uid, const std::string& token, const std::string& machine,
                   const std::string& email, const std::string& server,
                   const sysinfo::ProcessorList& cpu_data) {
              calls.push_back("registry");
              registry_args = {uid, token, machine, email, server};
              sent_cpu_data = cpu_data;
              return registry_result;
            },
    };
  }

  std::string Run() {
    std::ostringstream out;
    Authorize(out, "a@b.c", "my box", "eu 1", Steps());
    return out.str();
  }
};

using Calls = std::vector<std::string>;

TEST(AuthorizeTest, SuccessSavesThenRegisters) {
  Recorder r;
  EXPECT_EQ(r.Run(), "Machine my box registered!\n");
  EXPECT_EQ(r.calls, (Calls{"prompt", "sign_in a@b.c", "inventory", "now", "save", "registry"}));
  EXPECT_EQ(r.typed_password, "pw");
  ASSERT_TRUE(r.saved.has_value());
  EXPECT_EQ(r.saved->Email, "a@b.c");
  EXPECT_EQ(r.saved->Machine, "my box");
  EXPECT_EQ(r.saved->Server, "eu 1");
  EXPECT_EQ(r.saved->User.UID, "U1");
  EXPECT_EQ(r.saved->CreatedAt, 1712000000123);
  EXPECT_EQ(r.registry_args, (Calls{"U1", "TOKEN", "my box", "a@b.c", "eu 1"}));
  ASSERT_TRUE(r.sent_cpu_data.has_value());
  ASSERT_TRUE(r.sent_cpu_data->has_value());
  EXPECT_EQ((*r.sent_cpu_data)->size(), 1u);
}

TEST(AuthorizeTest, FailuresStopAtTheirStep) {
  struct Case {
    const char* name;
    void (*fail)(Recorder&);
    std::string out;
    Calls calls;
  } cases[] = {
      {"Ctrl-C",
       [](Recorder& r) { r.prompt_result = Fail("^C"); },
       "Prompt failed ^C\n",
       {"prompt"}},
      {"Ctrl-D",
       [](Recorder& r) { r.prompt_result = Fail("^D"); },
       "Prompt failed ^D\n",
       {"prompt"}},
      {"sign-in",
       [](Recorder& r) { r.sign_in_result = Fail("authentication failed: 400 Bad Request"); },
       "Error: authentication failed: 400 Bad Request\n",
       {"prompt", "sign_in a@b.c"}},
      {"save",
       [](Recorder& r) { r.save_result = Fail("open x: permission denied"); },
       "Error saving config: open x: permission denied\n",
       {"prompt", "sign_in a@b.c", "inventory", "now", "save"}},
      {"registry",
       [](Recorder& r) {
         r.registry_result = Fail("failed to update machine registry: 401 Unauthorized");
       },
       "Error updating registry: failed to update machine registry: 401 Unauthorized\n",
       {"prompt", "sign_in a@b.c", "inventory", "now", "save", "registry"}},
  };
  for (const Case& c : cases) {
    Recorder r;
    c.fail(r);
    EXPECT_EQ(r.Run(), c.out) << c.name;
    EXPECT_EQ(r.calls, c.calls) << c.name;
  }
}

TEST(AuthorizeTest, FailedInventoryRegistersWithAnAbsentList) {
  Recorder r;
  r.inventory_result = Fail("timed out");
  EXPECT_EQ(r.Run(), "Machine my box registered!\n");
  ASSERT_TRUE(r.sent_cpu_data.has_value());
  EXPECT_FALSE(r.sent_cpu_data->has_value());
}

TEST(AuthorizeTest, EmptyPasswordIsSignedInWith) {
  Recorder r;
  r.prompt_result = std::string();
  r.sign_in_result = Fail("authentication failed: 400 Bad Request");
  EXPECT_EQ(r.Run(), "Error: authentication failed: 400 Bad Request\n");
  EXPECT_EQ(r.calls, (Calls{"prompt", "sign_in a@b.c"}));
  EXPECT_EQ(r.typed_password, "");
}

}  // namespace
}  // namespace crv::cmd
