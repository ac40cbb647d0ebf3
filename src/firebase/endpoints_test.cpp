/*
 * Compares whole addresses built from hand-made settings, with and without an emulator; neither
 * the environment nor the network is touched.
 */
#include "firebase/endpoints.h"

#include <gtest/gtest.h>

namespace crv::firebase {
namespace {

TEST(EndpointsTest, SignInAddress) {
  // The values are, in order, identity URL, API key, registry URL, sign-in emulator and database
  // emulator.
  ServiceSettings settings{"https://id.test", "K", "", std::nullopt, std::nullopt};
  EXPECT_EQ(SignInAddress(settings), "https://id.test/v1/accounts:signInWithPassword?key=K");

  // The identity URL stays set, which shows that the emulator takes precedence while the key is
  // still sent.
  settings.auth_emulator_host = "127.0.0.1:9099";
  EXPECT_EQ(SignInAddress(settings),
            "http://127.0.0.1:9099/identitytoolkit.googleapis.com/v1/"
            "accounts:signInWithPassword?key=K");
}

TEST(EndpointsTest, RegistryEntryAddress) {
  struct Case {
    const char* name;
    const char* registry_url;
    std::optional<std::string> emulator;
    const char* uid;
    const char* machine;
    const char* want;
  } cases[] = {
      {"plain", "https://db.test", std::nullopt, "U1", "box",
       "https://db.test/users/U1/box.json?auth=T"},
      {"values as typed", "https://db.test", std::nullopt, "U1", "my box/x?y",
       "https://db.test/users/U1/my box/x?y.json?auth=T"},
      {"emulator", "https://my-db.europe-west1.firebasedatabase.app", "localhost:9000", "U1", "box",
       "http://localhost:9000/users/U1/box.json?auth=T&ns=my-db"},
      {"emulator, host with port", "https://127.0.0.1:8443", "localhost:9000", "U1", "box",
       "http://localhost:9000/users/U1/box.json?auth=T&ns=127"},
      {"emulator, no scheme", "proj", "h:1", "U", "m", "http://h:1/users/U/m.json?auth=T&ns=proj"},
  };
  // Cases without an emulator expect no "ns" member. With one, the address starts at the
  // emulator's host and the registry URL supplies only the database name.
  for (const Case& c : cases) {
    const ServiceSettings settings{"", "", c.registry_url, std::nullopt, c.emulator};
    EXPECT_EQ(RegistryEntryAddress(settings, c.uid, c.machine, "T"), c.want) << c.name;
  }
}

}  // namespace
}  // namespace crv::firebase
