/*
 * Checks the registry write through the request it sends and the error it returns. Most tests use
 * a fake sender, which records each request and gives a fixed outcome, so the exact body and
 * address can be compared. The cases with malformed addresses go through the real client instead,
 * since refusing those is its work. Errors are compared as whole texts, so a token left in one
 * would fail the test.
 */
#include "firebase/registry.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "net/testing/fake_sender.h"

namespace crv::firebase {
namespace {

// Only the registry URL matters here; with no database emulator set, addresses carry no "ns"
// member.
const ServiceSettings kSettings{"", "", "https://registry.test", std::nullopt, std::nullopt};
constexpr char kToken[] = "eyJhbGciOiJSUzI1NiJ9.secret-token";

net::HttpResponse Answer(int code, std::string status) {
  return net::HttpResponse{.status_code = code, .status = std::move(status), .body = "{}"};
}

TEST(UpdateUserMachineTest, SendsOnePutWithMembersInKeyOrder) {
  net::FakeSender fake{Answer(200, "200 OK")};
  auto updated = UpdateUserMachine("U1", kToken, "my box", "<a>@b.c", "eu \"1\"", std::nullopt,
                                   kSettings, fake.AsSender());
  ASSERT_TRUE(updated.has_value()) << updated.error().message;
  ASSERT_EQ(fake.sent.size(), 1u);
  const net::HttpRequest& request = fake.sent[0];
  EXPECT_EQ(request.method, "PUT");
  EXPECT_EQ(request.url, std::string("https://registry.test/users/U1/my box.json?auth=") + kToken);
  ASSERT_EQ(request.headers.size(), 1u);
  EXPECT_EQ(request.headers[0].name, "Content-Type");
  EXPECT_EQ(request.headers[0].value, "application/json");
  EXPECT_EQ(request.body, R"({"cpuData":null,"createdAt":"0","email":"\u003ca\u003e@b.c",)"
                          R"("machine":"my box","server":"eu \"1\""})");
  // The token must not follow a redirect elsewhere; the answer is small.
  EXPECT_EQ(request.redirects, net::Redirects::kSameOrigin);
  // The limit is 1,048,576 bytes.
  EXPECT_EQ(request.max_body_size, size_t{1} << 20);
  EXPECT_FALSE(request.decode_gzip);
}

TEST(UpdateUserMachineTest, InventoryGoesOutUnchanged) {
  // Two default records are enough: the expected body uses the same ProcessorListJson, so this
  // checks how the list is embedded, not how it is formatted.
  const sysinfo::ProcessorList list = std::vector<sysinfo::ProcessorInfo>(2);
  net::FakeSender fake{Answer(200, "200 OK")};
  ASSERT_TRUE(UpdateUserMachine("U", "T", "m", "e", "s", list, kSettings, fake.AsSender()));
  ASSERT_EQ(fake.sent.size(), 1u);
  EXPECT_EQ(fake.sent[0].body, R"({"cpuData":)" + sysinfo::ProcessorListJson(list) +
                                   R"(,"createdAt":"0","email":"e","machine":"m","server":"s"})");
}

TEST(UpdateUserMachineTest, OnlyStatus200Succeeds) {
  const char* statuses[] = {"201 Created", "204 No Content", "401 Unauthorized",
                            "500 Internal Server Error"};
  for (const char* status : statuses) {
    // std::stoi stops at the space, so "201 Created" gives both the code 201 and the full status
    // text.
    net::FakeSender fake{Answer(std::stoi(status), status)};
    auto updated =
        UpdateUserMachine("U", kToken, "m", "e", "s", std::nullopt, kSettings, fake.AsSender());
    ASSERT_FALSE(updated.has_value()) << status;
    EXPECT_EQ(updated.error().message, std::string("failed to update machine registry: ") + status);
  }
}

TEST(UpdateUserMachineTest, ErrorsNeverHoldTheToken) {
  // An address that cannot be formed: the real client refuses it unsent.
  struct Case {
    const char* machine;
    std::string token;
    const char* want;
  } cases[] = {
      {"a%zz", kToken,
       "Put \"https://registry.test/users/U/a%zz.json\": invalid URL escape \"%zz\""},
      {"a\tb", kToken,
       "Put \"https://registry.test/users/U/a\tb.json\": invalid control character in URL"},
      {"box", std::string(kToken) + "\n",
       "Put \"https://registry.test/users/U/box.json\": invalid control character in URL"},
  };
  // The expected texts show the address without its query, which is where the token stands. In the
  // last case the fault lies in the token itself, a trailing newline, and the message still names
  // only the part before "?".
  for (const Case& c : cases) {
    auto updated = UpdateUserMachine("U", c.token, c.machine, "e", "s", std::nullopt, kSettings,
                                     net::RealSender(platform::RealSystem()));
    ASSERT_FALSE(updated.has_value()) << c.machine;
    EXPECT_EQ(updated.error().message, c.want) << c.machine;
  }

  // A transport error that would quote the token has it masked.
  net::FakeSender leaky{Fail(std::string("Put \"x\": rejected auth=") + kToken)};
  auto updated =
      UpdateUserMachine("U", kToken, "m", "e", "s", std::nullopt, kSettings, leaky.AsSender());
  ASSERT_FALSE(updated.has_value());
  // Only the token gives way to "..."; the rest of the sender's message is kept, so the cause can
  // still be read.
  EXPECT_EQ(updated.error().message, "Put \"x\": rejected auth=...");
}

}  // namespace
}  // namespace crv::firebase
