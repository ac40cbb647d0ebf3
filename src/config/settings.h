// The build's service settings. Each has a value fixed at build time (CMake
// cache variables) that a non-empty environment variable overrides at run
// time, for staging servers and tests; the variables are read from `system`.
#pragma once

#include <string>

#include "platform/system.h"

namespace crv::config {

// Host name (optionally host:port) with the slot "{server}" for the server
// word; CRV_GENERATOR_HOST overrides it.
std::string GeneratorHostTemplate(const platform::System& system);

// Scheme and host of the identity service; CRV_IDENTITY_URL overrides it.
std::string IdentityServiceURL(const platform::System& system);

// The identity service's web API key; CRV_IDENTITY_API_KEY overrides it.
std::string IdentityAPIKey(const platform::System& system);

// Scheme and host of the machine registry; CRV_REGISTRY_URL overrides it.
std::string RegistryDatabaseURL(const platform::System& system);

}  // namespace crv::config
