/*
 * Writes the entry as JSON, sends it in one guarded request and turns the outcome into success or
 * an error.
 */
#include "firebase/registry.h"

#include "codec/json_writer.h"
#include "firebase/sender.h"

namespace crv::firebase {

Result<void> UpdateUserMachine(const std::string& uid, const std::string& token,
                               const std::string& machine, const std::string& email,
                               const std::string& server, const sysinfo::ProcessorList& cpu_data,
                               const ServiceSettings& settings, const net::Sender& send) {
  // Members in ascending key order. "createdAt" is always the text "0": the
  // moment of registration is kept only in authorization.js.
  codec::JsonWriter body;
  // The processor list is already JSON text, so Raw inserts it as it is; String would quote it a
  // second time.
  body.BeginObject()
      .Key("cpuData")
      .Raw(sysinfo::ProcessorListJson(cpu_data))
      .Key("createdAt")
      .String("0")
      .Key("email")
      .String(email)
      .Key("machine")
      .String(machine)
      .Key("server")
      .String(server)
      .EndObject();
  const net::HttpRequest request{
      .method = "PUT",
      .url = RegistryEntryAddress(settings, uid, machine, token),
      .headers = {{"Content-Type", "application/json"}},
      .body = body.Take(),
      .redirects = net::Redirects::kSameOrigin,
      .max_body_size = kAnswerLimit,
      .decode_gzip = false,
  };
  // The token is handed over beside the request so that it can be masked in a transport error's
  // text.
  auto response = SendGuarded(send, request, token);
  if (!response) return std::unexpected(response.error());
  // This error quotes the status text and not the address, whose query holds the token.
  if (response->status_code != 200) {
    return Fail("failed to update machine registry: " + response->status);
  }
  return {};
}

}  // namespace crv::firebase
