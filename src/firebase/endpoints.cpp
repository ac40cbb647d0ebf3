/*
 * Collects the service settings into one struct, from which the address functions then build plain
 * strings. Only the collecting step reads the environment, so the same struct gives the same
 * addresses each time. Each service has its own emulator switch, and redirecting one leaves the
 * other alone.
 */
#include "firebase/endpoints.h"

#include <string_view>

#include "config/settings.h"

namespace crv::firebase {
namespace {

constexpr char kSignInPath[] = "/v1/accounts:signInWithPassword";
// Where the emulator serves the identity service's paths.
constexpr char kAuthEmulatorPrefix[] = "/identitytoolkit.googleapis.com";

// "https://my-db.firebaseio.com" -> "my-db": the database's name, which an
// emulator serving several databases needs in the query.
std::string FirstHostLabel(std::string_view url) {
  if (const size_t scheme_end = url.find("://"); scheme_end != std::string_view::npos) {
    url.remove_prefix(scheme_end + 3);
  }
  return std::string(url.substr(0, url.find_first_of(".:/?#")));
}

}  // namespace

ServiceSettings CurrentServiceSettings(const platform::System& system) {
  return ServiceSettings{
      .identity_url = config::IdentityServiceURL(system),
      .api_key = config::IdentityAPIKey(system),
      .registry_url = config::RegistryDatabaseURL(system),
      .auth_emulator_host = system.GetNonEmptyEnv("FIREBASE_AUTH_EMULATOR_HOST"),
      .database_emulator_host = system.GetNonEmptyEnv("FIREBASE_DATABASE_EMULATOR_HOST"),
  };
}

std::string SignInAddress(const ServiceSettings& settings) {
  const std::string base = settings.auth_emulator_host
                               ? "http://" + *settings.auth_emulator_host + kAuthEmulatorPrefix
                               : settings.identity_url;
  return base + kSignInPath + "?key=" + settings.api_key;
}

std::string RegistryEntryAddress(const ServiceSettings& settings, const std::string& uid,
                                 const std::string& machine, const std::string& token) {
  const std::string base = settings.database_emulator_host
                               ? "http://" + *settings.database_emulator_host
                               : settings.registry_url;
  std::string address = base + "/users/" + uid + "/" + machine + ".json?auth=" + token;
  // The label comes from the configured registry, not from `base`, which names the emulator here.
  // "&" fits because the address already has its "?auth=" query.
  if (settings.database_emulator_host) address += "&ns=" + FirstHostLabel(settings.registry_url);
  return address;
}

}  // namespace crv::firebase
