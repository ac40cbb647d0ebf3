/*
 * Each public function pairs one environment variable with one compile-time default and hands both
 * to a shared lookup, so the override rule is written only once.
 */
#include "config/settings.h"

namespace crv::config {
namespace {

std::string Setting(const platform::System& system, const char* variable, const char* built_in) {
  // The environment is asked again on each call, so a changed variable takes effect the next time.
  return system.GetNonEmptyEnv(variable).value_or(built_in);
}

}  // namespace

std::string GeneratorHostTemplate(const platform::System& system) {
  return Setting(system, "CRV_GENERATOR_HOST", CRV_DEFAULT_GENERATOR_HOST);
}
std::string IdentityServiceURL(const platform::System& system) {
  return Setting(system, "CRV_IDENTITY_URL", CRV_DEFAULT_IDENTITY_URL);
}
std::string IdentityAPIKey(const platform::System& system) {
  return Setting(system, "CRV_IDENTITY_API_KEY", CRV_DEFAULT_IDENTITY_API_KEY);
}
std::string RegistryDatabaseURL(const platform::System& system) {
  return Setting(system, "CRV_REGISTRY_URL", CRV_DEFAULT_REGISTRY_URL);
}

}  // namespace crv::config
