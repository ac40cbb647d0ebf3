#include "config/settings.h"

#include "platform/env.h"

namespace crv::config {
namespace {

std::string Setting(const char* variable, const char* built_in) {
  return platform::GetNonEmptyEnv(variable).value_or(built_in);
}

}  // namespace

std::string GeneratorHostTemplate() {
  return Setting("CRV_GENERATOR_HOST", CRV_DEFAULT_GENERATOR_HOST);
}
std::string IdentityServiceURL() { return Setting("CRV_IDENTITY_URL", CRV_DEFAULT_IDENTITY_URL); }
std::string IdentityAPIKey() {
  return Setting("CRV_IDENTITY_API_KEY", CRV_DEFAULT_IDENTITY_API_KEY);
}
std::string RegistryDatabaseURL() { return Setting("CRV_REGISTRY_URL", CRV_DEFAULT_REGISTRY_URL); }

}  // namespace crv::config
