// What the generator operations send: their parameters, as APIPayload.
#pragma once

#include <string>
#include <vector>

namespace crv::generator {

struct APIParameter {
  std::string Name;   // "name"
  std::string Value;  // "value"
};

struct APIPayload {
  std::vector<APIParameter> Parameters;  // "parameters", never empty
};

// The parameters of an operation: "rootMM" with `main_mind_map`, then each
// of `extra_params` split at its first "=" (the rest, further "=" included,
// is the value). Words without "=" are left out; names are not checked, so
// an empty one or a second "rootMM" goes out as given.
APIPayload OperationPayload(const std::string& main_mind_map,
                            const std::vector<std::string>& extra_params);

// The payload as compact JSON, members in field order.
std::string PayloadJson(const APIPayload& payload);

}  // namespace crv::generator
