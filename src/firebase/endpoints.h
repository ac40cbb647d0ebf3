// The addresses of the identity service and the machine registry, from the
// build's settings. The usual emulator variables redirect either service to
// a local emulator over plain HTTP:
//   FIREBASE_AUTH_EMULATOR_HOST=host:port
//     sign-in at http://host:port/identitytoolkit.googleapis.com/v1/...
//   FIREBASE_DATABASE_EMULATOR_HOST=host:port
//     registry at http://host:port, with the query member "ns=" naming the
//     database: the first label of the configured registry host.
#pragma once

#include <optional>
#include <string>

#include "platform/system.h"

namespace crv::firebase {

struct ServiceSettings {
  std::string identity_url;  // scheme and host
  std::string api_key;
  std::string registry_url;  // scheme and host
  std::optional<std::string> auth_emulator_host;
  std::optional<std::string> database_emulator_host;
};

// The settings in force: build values, their environment overrides and the
// emulator variables (when set and not empty), read from `system`.
ServiceSettings CurrentServiceSettings(const platform::System& system);

// The sign-in address; its query carries the API key, inserted unescaped.
std::string SignInAddress(const ServiceSettings& settings);

// The registry entry of `machine` for user `uid`; its query carries `token`.
// The three values are inserted as they are: a "?" or "#" in the machine name
// ends the path early and a "/" adds segments, by the usual address rules.
std::string RegistryEntryAddress(const ServiceSettings& settings, const std::string& uid,
                                 const std::string& machine, const std::string& token);

}  // namespace crv::firebase
