/*
 * Compares whole addresses with literal strings, the host template coming from a variable set on a
 * fake system. The first test covers how the slot is filled, the second how the parts are joined
 * after the base.
 */
#include "generator/endpoints.h"

#include <gtest/gtest.h>

#include "platform/testing/fake_system.h"

namespace crv::generator {
namespace {

TEST(GeneratorEndpointsTest, TheServerWordFillsEverySlot) {
  struct Case {
    const char* name;
    const char* host;
    const char* server;
    const char* want;
  } cases[] = {
      {"server", "gen-{server}.test", "eu", "https://gen-eu.test/api/generator/map"},
      {"no server", "gen-{server}.test", "", "https://gen-all.test/api/generator/map"},
      {"two slots", "{server}.gen-{server}.test:8443", "eu",
       "https://eu.gen-eu.test:8443/api/generator/map"},
      {"a word holding the slot", "{server}.test", "{server}",
       "https://{server}.test/api/generator/map"},
      {"no slot", "gen.test", "eu", "https://gen.test/api/generator/map"},
  };
  // With "{server}" as the word, the slot at 0 is replaced by itself and the search goes on from
  // 8, so the loop ends with the text unchanged.
  for (const Case& c : cases) {
    platform::FakeSystem system;
    system.variables = {{"CRV_GENERATOR_HOST", c.host}};
    EXPECT_EQ(BaseURL(system, c.server), c.want) << c.name;
  }
}

// The "/" in "team/shop" and in the suffix must come through unescaped, as separators of path
// segments.
TEST(GeneratorEndpointsTest, PushAndOperationAddresses) {
  platform::FakeSystem system;
  system.variables = {{"CRV_GENERATOR_HOST", "gen-{server}.test"}};
  const config::ProjectConfig project{"U1", "eu", "shop", "main.mm", "/maps"};
  // The command line's name, not the one stored, ends the push address.
  EXPECT_EQ(PushAddress(system, project, config::ProjectName::Parse("team/shop").value()),
            "https://gen-eu.test/api/generator/map/U1/team/shop");
  EXPECT_EQ(OperationAddress(system, project, "M1", "java/spring/compile"),
            "https://gen-eu.test/api/generator/map/U1/M1/java/spring/compile");
}

}  // namespace
}  // namespace crv::generator
