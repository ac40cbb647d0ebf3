/*
 * Turns an operation's words into an ordered list of parameters, then that list into JSON. Order
 * and duplicates survive both steps, since neither sorts nor merges.
 */
#include "generator/payload.h"

#include "codec/json_writer.h"

namespace crv::generator {

APIPayload OperationPayload(const std::string& main_mind_map,
                            const std::vector<std::string>& extra_params) {
  APIPayload payload{{{"rootMM", main_mind_map}}};
  for (const std::string& word : extra_params) {
    const size_t equals = word.find('=');
    if (equals == std::string::npos) continue;
    // For "a=", equals is 1 and substr(2) starts exactly at the end, which gives an empty value
    // rather than throwing.
    payload.Parameters.push_back({word.substr(0, equals), word.substr(equals + 1)});
  }
  return payload;
}

std::string PayloadJson(const APIPayload& payload) {
  codec::JsonWriter writer;
  writer.BeginObject().Key("parameters").BeginArray();
  for (const APIParameter& parameter : payload.Parameters) {
    writer.BeginObject().Key("name").String(parameter.Name);
    writer.Key("value").String(parameter.Value).EndObject();
  }
  writer.EndArray().EndObject();
  return writer.Take();
}

}  // namespace crv::generator
