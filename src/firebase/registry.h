// The machine registry write: one PUT of the machine's entry under the user,
// authorised by the identity token from sign-in. The registry is never read.
#pragma once

#include <string>

#include "base/result.h"
#include "firebase/endpoints.h"
#include "net/sender.h"
#include "sysinfo/processor_info.h"

namespace crv::firebase {

// PUTs {"cpuData":…,"createdAt":"0","email":…,"machine":…,"server":…} to the
// entry of `machine` under `uid`; an absent `cpu_data` goes out as null. Only
// status 200 succeeds; any other gives "failed to update machine registry:
// <status text>" with the body unread. An address that cannot be formed
// sends nothing. No error text ever holds the token.
Result<void> UpdateUserMachine(const std::string& uid, const std::string& token,
                               const std::string& machine, const std::string& email,
                               const std::string& server, const sysinfo::ProcessorList& cpu_data,
                               const ServiceSettings& settings, const net::Sender& send);

}  // namespace crv::firebase
